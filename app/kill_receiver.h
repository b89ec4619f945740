// The show's one event receiver: Escape ends the show.
#pragma once

#include <irrlicht.h>

class KillReceiver : public irr::IEventReceiver {
public:
    // Sets quitRequested on an Escape key press. Returns false so the engine handles
    // every event as it would without us (it prints its own log text, for one).
    bool OnEvent(const irr::SEvent& event) override;
};
