// Preloaded into the show and the baseline program to time-stamp, from outside, the moments the
// benchmark measures: device creation, each open of a run-time file, sound start-up, the start of
// the music, every buffer swap with the processor time used so far, and every mixing pass of the
// sound output. Writes one event per line to $QUILLMOOR_PROBE_LOG at exit. With
// $QUILLMOOR_PROBE_MIX_FRAMES set, the mixer is opened with that buffer size instead of the show's.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

enum {
    maxSwaps = 200000,  // frames; at 1,000 fps a 50 s show needs a quarter of it
    maxEvents = 256,
    maxMixes = 100000,  // mixing passes; 50 s at 256 frames a pass needs under 9,000
    maxPathLength = 120,  // characters kept of an opened path
};

struct Event {
    int64_t ns;
    long residentKb;  // resident set size at the event, to show where the peak builds up
    char name[24];
    char path[maxPathLength];
};

// Zero-initialised static storage: only the pages actually written count toward the resident set.
static int64_t swapNs[maxSwaps];
static int64_t swapCpuNs[maxSwaps];  // processor time of all the program's threads, less hurt by other load
// Resource use so far at each swap, to tell what a long frame went to: user and system time, page
// faults, and how often the scheduler took the processor away.
static struct rusage swapUsage[maxSwaps];
static atomic_int swapCount;
static struct Event events[maxEvents];
static atomic_int eventCount;
// Each mixing pass of the audio thread: when it began and ended. A sound card plays the pass before
// while one is mixed, so a pass that ends more than a buffer's time after the last one is an underrun.
static int64_t mixBeginNs[maxMixes], mixEndNs[maxMixes];
static atomic_int mixCount;
static int mixFrames, mixRate;

static int64_t clockNs(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t nowNs(void) { return clockNs(CLOCK_MONOTONIC); }

static void *realFunction(const char *name) {
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "probe: %s not found\n", name);
        abort();
    }
    return f;
}

static long residentKb(void) {
    char text[64] = {0};
    const int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    long pages = -1, resident = -1;
    if (n <= 0 || sscanf(text, "%ld %ld", &pages, &resident) != 2) return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static void note(const char *name, const char *path) {
    const int64_t ns = nowNs();
    const int i = atomic_fetch_add(&eventCount, 1);
    if (i >= maxEvents) return;
    events[i].ns = ns;
    events[i].residentKb = residentKb();
    snprintf(events[i].name, sizeof events[i].name, "%s", name);
    snprintf(events[i].path, sizeof events[i].path, "%s", path ? path : "");
}

static char runFolder[4096];  // the working directory at start, with a trailing slash
static size_t runFolderLength;

__attribute__((constructor)) static void rememberRunFolder(void) {
    if (!getcwd(runFolder, sizeof runFolder - 1)) return;
    strcat(runFolder, "/");
    runFolderLength = strlen(runFolder);
}

// The run-time files lie in the run folder: the show names them by relative path, the engine by the
// absolute one it makes of it. System files lie elsewhere and are left out.
static void noteOpen(const char *path) {
    if (!path) return;
    if (path[0] != '/')
        note("open", path);
    else if (runFolderLength && strncmp(path, runFolder, runFolderLength) == 0)
        note("open", path + runFolderLength);
}

void *createDevice(int deviceType, const void *windowSize, unsigned bits, _Bool fullscreen, _Bool stencil,
                   _Bool vsync, void *receiver) {
    typedef void *(*Create)(int, const void *, unsigned, _Bool, _Bool, _Bool, void *);
    static Create real;
    if (!real) real = (Create)realFunction("createDevice");
    note("device_begin", NULL);
    void *device = real(deviceType, windowSize, bits, fullscreen, stencil, vsync, receiver);
    note("device_end", NULL);
    return device;
}

void glXSwapBuffers(void *display, unsigned long drawable) {
    typedef void (*Swap)(void *, unsigned long);
    static Swap real;
    if (!real) real = (Swap)realFunction("glXSwapBuffers");
    real(display, drawable);
    const int i = atomic_fetch_add(&swapCount, 1);
    if (i < maxSwaps) {
        swapNs[i] = nowNs();
        swapCpuNs[i] = clockNs(CLOCK_PROCESS_CPUTIME_ID);
        getrusage(RUSAGE_SELF, &swapUsage[i]);
    }
    if (i == 0) note("first_frame", NULL);
}

// The fields of SDL_AudioSpec, as SDL 2 lays them out.
struct AudioSpec {
    int freq;
    uint16_t format;
    uint8_t channels, silence;
    uint16_t samples, padding;
    uint32_t size;
    void (*callback)(void *, uint8_t *, int);
    void *userdata;
};

static void (*mixerCallback)(void *, uint8_t *, int);

static void timedMix(void *userdata, uint8_t *stream, int length) {
    const int64_t begin = nowNs();
    mixerCallback(userdata, stream, length);
    const int i = atomic_fetch_add(&mixCount, 1);
    if (i < maxMixes) {
        mixBeginNs[i] = begin;
        mixEndNs[i] = nowNs();
    }
}

uint32_t SDL_OpenAudioDevice(const char *device, int capture, const struct AudioSpec *desired,
                             struct AudioSpec *obtained, int allowedChanges) {
    typedef uint32_t (*Open)(const char *, int, const struct AudioSpec *, struct AudioSpec *, int);
    static Open real;
    if (!real) real = (Open)realFunction("SDL_OpenAudioDevice");
    struct AudioSpec timed = *desired;
    if (desired->callback && !capture) {
        mixerCallback = desired->callback;
        timed.callback = timedMix;
    }
    const uint32_t id = real(device, capture, &timed, obtained, allowedChanges);
    const struct AudioSpec *used = obtained ? obtained : desired;
    mixFrames = used->samples;
    mixRate = used->freq;
    return id;
}

int Mix_OpenAudio(int frequency, uint16_t format, int channels, int chunkSize) {
    typedef int (*Open)(int, uint16_t, int, int);
    static Open real;
    if (!real) real = (Open)realFunction("Mix_OpenAudio");
    const char *frames = getenv("QUILLMOOR_PROBE_MIX_FRAMES");
    if (frames) chunkSize = atoi(frames);
    note("audio_begin", NULL);
    const int result = real(frequency, format, channels, chunkSize);
    note("audio_end", NULL);
    return result;
}

void *Mix_LoadMUS(const char *file) {
    typedef void *(*Load)(const char *);
    static Load real;
    if (!real) real = (Load)realFunction("Mix_LoadMUS");
    note("music_load_begin", file);
    void *music = real(file);
    note("music_load_end", file);
    return music;
}

int Mix_PlayMusic(void *music, int loops) {
    typedef int (*Play)(void *, int);
    static Play real;
    if (!real) real = (Play)realFunction("Mix_PlayMusic");
    note("music_start", NULL);
    return real(music, loops);
}

FILE *fopen(const char *path, const char *mode) {
    typedef FILE *(*Open)(const char *, const char *);
    static Open real;
    if (!real) real = (Open)realFunction("fopen");
    noteOpen(path);
    return real(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
    typedef FILE *(*Open)(const char *, const char *);
    static Open real;
    if (!real) real = (Open)realFunction("fopen64");
    noteOpen(path);
    return real(path, mode);
}

// open's mode argument is present only when the flags create a file.
static mode_t modeArgument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

int open(const char *path, int flags, ...) {
    typedef int (*Open)(const char *, int, ...);
    static Open real;
    if (!real) real = (Open)realFunction("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    noteOpen(path);
    return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    typedef int (*Open)(const char *, int, ...);
    static Open real;
    if (!real) real = (Open)realFunction("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    noteOpen(path);
    return real(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
    typedef int (*Open)(int, const char *, int, ...);
    static Open real;
    if (!real) real = (Open)realFunction("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    noteOpen(path);
    return real(dir, path, flags, mode);
}

// The launcher's clock reading just before it started the program, so that times count from there.
static int64_t processStartNs(void) {
    const char *t0 = getenv("QUILLMOOR_PROBE_T0");
    return t0 ? strtoll(t0, NULL, 10) : 0;
}

static long peakResidentKb(void) {
    FILE *status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, status))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    fclose(status);
    return kb;
}

static double msSince(int64_t startNs, int64_t ns) { return (double)(ns - startNs) / 1e6; }

static double timevalMs(struct timeval tv) { return (double)tv.tv_sec * 1e3 + (double)tv.tv_usec / 1e3; }

__attribute__((destructor)) static void writeLog(void) {
    const char *path = getenv("QUILLMOOR_PROBE_LOG");
    if (!path) return;
    FILE *log = fopen(path, "w");
    if (!log) return;
    const int64_t startNs = processStartNs();
    const int nEvents = eventCount < maxEvents ? eventCount : maxEvents;
    for (int i = 0; i < nEvents; ++i)
        fprintf(log, "%s %.3f %ld %s\n", events[i].name, msSince(startNs, events[i].ns), events[i].residentKb,
                events[i].path);
    const int nSwaps = swapCount < maxSwaps ? swapCount : maxSwaps;
    for (int i = 0; i < nSwaps; ++i) {
        const struct rusage *u = &swapUsage[i];
        fprintf(log, "swap %.3f %.3f %.3f %.3f %ld %ld\n", msSince(startNs, swapNs[i]), msSince(0, swapCpuNs[i]),
                timevalMs(u->ru_utime), timevalMs(u->ru_stime), u->ru_minflt + u->ru_majflt, u->ru_nivcsw);
    }
    const int nMixes = mixCount < maxMixes ? mixCount : maxMixes;
    if (nMixes > 0) fprintf(log, "mix_buffer %d %d\n", mixFrames, mixRate);
    for (int i = 0; i < nMixes; ++i)
        fprintf(log, "mix %.3f %.3f\n", msSince(startNs, mixBeginNs[i]), msSince(startNs, mixEndNs[i]));
    fprintf(log, "hwm_kb %ld\n", peakResidentKb());
    fclose(log);
}
