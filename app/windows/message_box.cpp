// Where the show has no console (a Windows program of the GUI subsystem, started from Explorer), what
// it says on stderr is kept and shown in one message box when the process ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const wchar_t* const boxTitle = L"Quillmoor";
const unsigned maxShownBytes = 16 * 1024;  // far more than the show ever says

bool stderrReachesSomeone() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A temporary file that Windows deletes when the process ends, however it ends.
int openVanishingFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"qlm", 0, path)) return -1;
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    return _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
}

std::string keptText() {
    std::fflush(stderr);
    std::string text(maxShownBytes, '\0');
    _lseek(_fileno(stderr), 0, SEEK_SET);
    const int length = _read(_fileno(stderr), &text[0], maxShownBytes);
    text.resize(length > 0 ? std::size_t(length) : 0);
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
    if (text.empty()) return;
    // Topmost, so that it is not hidden behind a full-screen window that is still closing.
    MessageBoxW(nullptr, widened(text).c_str(), boxTitle, MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
}

// Runs before main: from then on, stderr goes to the kept file when it would otherwise go nowhere.
struct StderrToMessageBox {
    StderrToMessageBox() {
        if (stderrReachesSomeone()) return;
        const int kept = openVanishingFile();
        if (kept < 0 || _dup2(kept, _fileno(stderr)) != 0) return;
        _close(kept);
        std::atexit(showKeptText);
    }
};
const StderrToMessageBox stderrToMessageBox;

}  // namespace
