// Lines for the person running the show on Windows: on stderr where it leads somewhere (a console, a
// file, a pipe). A program of the GUI subsystem started from Explorer has none: there the lines are kept
// and shown in one message box when the process ends, so that a warning does not hold up the show.
#include "loading/tell_user.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const wchar_t* const boxTitle = L"Quillmoor";
const int longestLine = 1024;  // characters; the show's lines are far shorter

std::string keptLines;  // constructed before main, so it outlives the handler that shows it

bool stderrLeadsSomewhere() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::wstring widened(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], length);
    return wide;
}

void showKeptLines() {
    // Topmost, so that it is not hidden behind a full-screen window that is still closing.
    MessageBoxW(nullptr, widened(keptLines).c_str(), boxTitle, MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
}

}  // namespace

void tellUser(const char* format, ...) {
    char line[longestLine];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (stderrLeadsSomewhere()) {
        std::fputs(line, stderr);
        return;
    }
    if (keptLines.empty()) std::atexit(showKeptLines);
    keptLines += line;
}
