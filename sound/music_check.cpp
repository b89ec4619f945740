// The music check with libmpg123 (the mixer's own MP3 decoder on Linux; carried beside the mixer on
// Windows), told to keep quiet and not to skip over damage.
#include "sound/music_check.h"

#include <mpg123.h>

#include <cstdio>
#include <memory>

std::string checkMusicFile(const char* file) {
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> reader(mpg123_new(nullptr, &error), mpg123_delete);
    if (!reader) return std::string("the MP3 decoder could not be started (") + mpg123_plain_strerror(error) + ")";
    mpg123_param(reader.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0.0);
    if (mpg123_open(reader.get(), file) != MPG123_OK)
        return std::string("it is not music that can be decoded (") + mpg123_strerror(reader.get()) + ")";
    long frames = 0;
    int result;
    while ((result = mpg123_framebyframe_next(reader.get())) == MPG123_OK || result == MPG123_NEW_FORMAT) ++frames;
    const double seconds = frames > 0 ? mpg123_tpf(reader.get()) * double(frames) : 0;
    const std::string why = result == MPG123_DONE ? "" : mpg123_strerror(reader.get());
    mpg123_close(reader.get());
    if (frames == 0) return "it is not music that can be decoded (" + (why.empty() ? "no MP3 frames" : why) + ")";
    if (!why.empty()) {
        char where[32];
        std::snprintf(where, sizeof where, "%.1f s", seconds);
        return std::string("it is damaged ") + where + " into the music (" + why + ")";
    }
    return "";
}
