// Child processes for the capture: fork, exec and reaping, with the children tied to our lifetime.
#include "tools/capture/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {
const std::chrono::milliseconds reapPoll(5);     // how often a bounded wait looks whether the child ended
const std::chrono::milliseconds endGrace(500);   // for a child to end on SIGTERM before it is killed
}  // namespace

bool programOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

pid_t startChild(const std::vector<std::string>& argv, int stdinFd, int keepFd, bool quiet) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;

    // In the child: only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the capture died before prctl took hold
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    if (stdinFd != -1) dup2(stdinFd, STDIN_FILENO);
    if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    // Every other descriptor of the capture (pipe ends, the X connection) closes on exec.
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
        if (fd != keepFd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    execvp(args[0], args.data());
    _exit(127);
}

int waitChildFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended == -1 && errno != EINTR) return 127;
        if (std::chrono::steady_clock::now() >= deadline) return childRunning;
        std::this_thread::sleep_for(reapPoll);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

void endChild(pid_t pid) {
    kill(pid, SIGTERM);
    if (waitChildFor(pid, endGrace) == childRunning) killChild(pid);
}

void killChild(pid_t pid) {
    kill(pid, SIGKILL);  // ends a stopped child too, so this wait is short
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
}
