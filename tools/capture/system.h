// What the capture asks of its operating system: being told to stop, and where its program file lies.
#pragma once

#include <string>

// From now on the interrupts that a user sends (Ctrl-C; on Linux also SIGTERM and SIGHUP) call
// handler instead of ending the process, and a write to a dead pipe fails instead of killing it.
void catchInterrupts(void (*handler)(int));

// The folder that holds the running program file; empty when it cannot be found.
std::string programFolder();
