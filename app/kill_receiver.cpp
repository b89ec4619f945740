// Escape key receiver: the only user input the show reacts to.
#include "app/kill_receiver.h"

#include "timeline/timeline.h"

bool KillReceiver::OnEvent(const irr::SEvent& event) {
    if (event.EventType == irr::EET_KEY_INPUT_EVENT && event.KeyInput.Key == irr::KEY_ESCAPE &&
        event.KeyInput.PressedDown)
        timeline.quitRequested = true;
    return false;
}
