// The Escape receiver: which events set quitRequested, and that none is swallowed.
#include <gtest/gtest.h>

#include "app/kill_receiver.h"
#include "timeline/timeline.h"

namespace {

// Value-initialising the event leaves every field not set here at zero, so a case differs from
// another only in what its arguments say.
irr::SEvent keyEvent(irr::EKEY_CODE key, bool pressed, bool shift = false, bool control = false) {
    irr::SEvent event{};
    event.EventType = irr::EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = key;
    event.KeyInput.PressedDown = pressed;
    event.KeyInput.Shift = shift;
    event.KeyInput.Control = control;
    return event;
}

irr::SEvent mouseEvent() {
    irr::SEvent event{};
    event.EventType = irr::EET_MOUSE_INPUT_EVENT;
    event.MouseInput.Event = irr::EMIE_LMOUSE_PRESSED_DOWN;
    return event;
}

// SEvent keeps its per-type data in a union, so a receiver that read KeyInput without checking
// EventType first would take these bytes for a key. Text points at a literal, which outlives the
// returned copy.
irr::SEvent logEvent() {
    irr::SEvent event{};
    event.EventType = irr::EET_LOG_TEXT_EVENT;
    event.LogEvent.Text = "Escape";
    event.LogEvent.Level = irr::ELL_INFORMATION;
    return event;
}

// quits is the value quitRequested must have after the event, starting from false.
struct EventCase {
    const char* what;
    irr::SEvent event;
    bool quits;
};

TEST(KillReceiver, OnlyAnEscapePressQuits) {
    const EventCase cases[] = {
        {"Escape down", keyEvent(irr::KEY_ESCAPE, true), true},
        {"Escape up", keyEvent(irr::KEY_ESCAPE, false), false},
        {"Shift+Escape", keyEvent(irr::KEY_ESCAPE, true, true, false), true},
        {"Control+Escape", keyEvent(irr::KEY_ESCAPE, true, false, true), true},
        {"another key", keyEvent(irr::KEY_SPACE, true), false},
        {"Q key", keyEvent(irr::KEY_KEY_Q, true), false},
        {"mouse click", mouseEvent(), false},
        {"log text", logEvent(), false},
    };
    KillReceiver receiver;
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is global and outlasts each case: without this reset, the true left by "Escape
        // down" would fail "Escape up".
        timeline.quitRequested = false;
        EXPECT_FALSE(receiver.OnEvent(c.event)) << "the engine must go on handling every event";
        EXPECT_EQ(timeline.quitRequested, c.quits);
    }
}

TEST(KillReceiver, HeldEscapeStaysQuitAndReleaseDoesNotUndo) {
    KillReceiver receiver;
    timeline.quitRequested = false;
    receiver.OnEvent(keyEvent(irr::KEY_ESCAPE, true));
    // A second press with no release between, as key repeat sends it; a receiver that toggled the
    // flag would go true, then false, and fail the final check.
    receiver.OnEvent(keyEvent(irr::KEY_ESCAPE, true));
    receiver.OnEvent(keyEvent(irr::KEY_ESCAPE, false));
    EXPECT_TRUE(timeline.quitRequested);
}

}  // namespace
