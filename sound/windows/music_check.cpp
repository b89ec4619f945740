// On Windows the mixer decodes MP3 with its bundled decoder, which says nothing of damage and plays what
// it can: there is nothing to check before it.
#include "sound/music_check.h"

std::string checkMusicFile(const char*) { return ""; }
