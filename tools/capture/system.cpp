// The capture's operating-system needs on Linux: POSIX signals and /proc.
#include "tools/capture/system.h"

#include <signal.h>

#include <filesystem>

void catchInterrupts(void (*handler)(int)) {
    // Without SA_RESTART, so that a blocked write to ffmpeg returns and the frame loop sees the flag.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg shows as a failed write, not a dead capture
}

std::string programFolder() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}
