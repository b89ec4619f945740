// Reads a music file through before the mixer is given it. The mixer's MP3 decoder prints its complaints
// about a damaged file on stderr, frame by frame, while the show runs; this check reads it quietly first.
#pragma once

#include <string>

// For an MP3 file: an empty string when its every frame reads whole, or why not (in a player's words).
std::string checkMusicFile(const char* file);
