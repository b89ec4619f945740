// The live show's tapped frames (app/frame_tap.h) against the capture's stills of the moments around
// them: which still each frame matches best, and whether that still's moment and the moment the frame was
// presented lie within one frame of the moment it was drawn for.
#pragma once

#include <string>

// Reads TAP_FOLDER/taps.log and its stills and STILLS_FOLDER's still-S.mmm.png files; prints each tap's
// figures, the checks and their controls; returns the failures.
int checkLiveFrames(const std::string& tapFolder, const std::string& stillsFolder);
