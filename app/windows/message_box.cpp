// Where the show has no console (a Windows program of the GUI subsystem, started from Explorer), what
// it says on stderr is kept and shown in one message box when the process ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const wchar_t* const boxTitle = L"Quillmoor";
const std::size_t maxShownBytes = 16 * 1024;  // far more than the show ever says

wchar_t keptPath[MAX_PATH + 1];  // the temporary file that stands in for stderr, while there is one

bool stderrReachesSomeone() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::string keptText() {
    std::fflush(stderr);
    std::string text(maxShownBytes, '\0');
    std::FILE* kept = _wfopen(keptPath, L"rb");
    if (!kept) return std::string();
    text.resize(std::fread(&text[0], 1, maxShownBytes, kept));
    std::fclose(kept);
    return text;
}

std::wstring widened(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], length);
    return wide;
}

void showKeptText() {
    const std::string text = keptText();
    std::fclose(stderr);
    _wremove(keptPath);
    if (text.empty()) return;
    // Topmost, so that it is not hidden behind a full-screen window that is still closing.
    MessageBoxW(nullptr, widened(text).c_str(), boxTitle, MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
}

// Runs before main: from then on, stderr goes to a temporary file when it would otherwise go nowhere.
// (Without a console, the C runtime's stderr has no file at all, so it is reopened onto one.)
struct StderrToMessageBox {
    StderrToMessageBox() {
        if (stderrReachesSomeone()) return;
        wchar_t folder[MAX_PATH + 1];
        if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"qlm", 0, keptPath)) return;
        if (!_wfreopen(keptPath, L"w+b", stderr)) {
            _wremove(keptPath);
            return;
        }
        std::atexit(showKeptText);
    }
};
const StderrToMessageBox stderrToMessageBox;

}  // namespace
