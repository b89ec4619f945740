// The frame tap: when the environment asks for it, keeps the live show's frames drawn for chosen moments
// of the show clock as PNG stills, with the show time each was drawn for and the show clock read once it
// was presented, so that the live show can be compared with the capture's stills of the same moments.
#pragma once

#include <irrlicht.h>

// QUILLMOOR_FRAME_TAP lists the moments, in ms of show clock separated by commas ("3000,5000,12150");
// QUILLMOOR_FRAME_TAP_FOLDER names the folder for the stills and their log (default: the working folder).
// Without the first, both calls below cost next to nothing.
extern const char* const frameTapVariable;
extern const char* const frameTapFolderVariable;

// Called after a frame is composed and before it is presented, with the show time it was drawn for:
// notes whether it is the first drawn at or past a moment still to be tapped. It reads nothing, so the
// frame is presented as soon as it would be untapped.
void tapFrame(irr::u32 drawnForMs);

// Called right after the frame is presented, with the show clock read then: reads the frame noted by
// tapFrame, if any, back (the back buffer still holds it: app/back_buffer.h) and writes it as
// tap-MOMENT.png, with one line for it in taps.log in the folder:
//   MOMENT DRAWN_FOR PREVIOUS_DRAWN_FOR PRESENTED      (ms of show clock; PREVIOUS: the frame before it)
// The reading and the writing delay the next frame, never the tapped one.
void tapPresented(irr::u32 showClockMs);
