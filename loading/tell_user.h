// One line for the person running the show: on stderr, or, where a program has none, in a message box.
#pragma once

// printf-style; the text ends with its own newline, as a line on stderr does.
void tellUser(const char* format, ...) __attribute__((format(printf, 1, 2)));
