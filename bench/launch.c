// Starts a program with the probe preloaded, handing it the clock reading taken just before the
// start, and adds the program's peak resident set size and exit status to the probe's log.
// Usage: launch PROBE_LIBRARY LOG_FILE PROGRAM [ARGUMENTS...]
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int64_t nowNs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static void startProgram(const char *probe, const char *log, char **argv) {
    setenv("LD_PRELOAD", probe, 1);
    setenv("QUILLMOOR_PROBE_LOG", log, 1);
    char t0[32];
    snprintf(t0, sizeof t0, "%lld", (long long)nowNs());
    setenv("QUILLMOOR_PROBE_T0", t0, 1);
    execv(argv[0], argv);
    perror(argv[0]);
    _exit(127);
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s PROBE_LIBRARY LOG_FILE PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) return perror("fork"), 1;
    if (child == 0) startProgram(argv[1], argv[2], argv + 3);

    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) return perror("wait4"), 1;
    FILE *log = fopen(argv[2], "a");
    if (!log) return perror(argv[2]), 1;
    fprintf(log, "rss_kb %ld\n", usage.ru_maxrss);
    fprintf(log, "exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    fclose(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
