// Lines for the person running the show go to stderr.
#include "loading/tell_user.h"

#include <cstdarg>
#include <cstdio>

void tellUser(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}
