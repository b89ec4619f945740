// Starting the helper programs (Xvfb, ffmpeg) as children that cannot outlive the capture.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// What waitChildFor returns for a child that has not ended in the time given.
const int childRunning = -1;

// Waits up to timeout for the child; returns its exit status, 128 + the signal that ended it, or
// childRunning. A signal that comes meanwhile does not cut the wait short, nor make it longer.
int waitChildFor(pid_t pid, std::chrono::milliseconds timeout);

// Sends SIGTERM and waits for the child, a short while: one that has not ended then (stopped, or hung)
// is killed.
void endChild(pid_t pid);

// Kills the child at once and waits for it.
void killChild(pid_t pid);
