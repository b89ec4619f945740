// The live show's tapped frames (app/frame_tap.h) against the capture's stills of the moments around
// them: which still each frame matches best, and whether that still's moment and the frame's time on the
// screen lie within one frame of the moment it was drawn for, one frame being the bare engine's median
// frame measured beside the show (tests/bare_scene.cpp).
#pragma once

#include <string>

// Reads TAP_FOLDER/taps.log and its stills, TAP_FOLDER/baseline.log (the bare engine's output) and
// STILLS_FOLDER's still-S.mmm.png files; prints each tap's figures, the checks and their controls;
// returns the failures.
int checkLiveFrames(const std::string& tapFolder, const std::string& stillsFolder);
