// Starting the helper programs (Xvfb, ffmpeg) as children that cannot outlive the capture.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// True when program names an executable file, directly or through PATH.
bool programOnPath(const std::string& program);

// Forks and execs argv[0] (searched on PATH) with its own process group, so that a Ctrl-C on the
// terminal reaches only the capture, which then ends its children in order. The child is sent
// SIGTERM if the capture dies. stdinFd becomes the child's standard input when not -1;
// keepFd stays open in the child when not -1; quiet sends its stdout and stderr to /dev/null.
// Returns the child's pid, or -1 when fork failed. A failed exec ends the child with status 127.
pid_t startChild(const std::vector<std::string>& argv, int stdinFd, int keepFd, bool quiet);

// Waits for the child and returns its exit status, or 128 + the signal that ended it.
int waitChild(pid_t pid);

// Sends SIGTERM and waits for the child.
void endChild(pid_t pid);
