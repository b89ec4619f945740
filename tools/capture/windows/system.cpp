// The capture's operating-system needs on Windows: the console's Ctrl-C and the module's own path.
#include "tools/capture/system.h"

#include <windows.h>

#include <csignal>
#include <filesystem>

void catchInterrupts(void (*handler)(int)) {
    std::signal(SIGINT, handler);  // the C runtime delivers the console's Ctrl-C as SIGINT
}

std::string programFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return "";
    return std::filesystem::path(path).parent_path().string();
}
