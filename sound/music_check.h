// Reads a music file through before the mixer is given it, so that damage is told once. The mixer's MP3
// decoder would print it on stderr frame by frame while the show runs (Linux) or play past it unsaid (Windows).
#pragma once

#include <string>

// For an MP3 file: an empty string when its every frame reads whole, or why not (in a player's words).
std::string checkMusicFile(const char* file);
