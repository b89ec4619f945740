/* A fault for the end-to-end tests' controls, preloaded into the show: its window stays on the screen
   300 ms past the last frame, every unmapping and destroying of a window put off that long. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <time.h>

static const long kept_ms = 300;

static void keep(void) {
    const struct timespec wait = {kept_ms / 1000, (kept_ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}

int XUnmapWindow(Display* display, Window window) {
    keep();
    int (*real)(Display*, Window) = (int (*)(Display*, Window))dlsym(RTLD_NEXT, "XUnmapWindow");
    return real(display, window);
}

int XDestroyWindow(Display* display, Window window) {
    keep();
    int (*real)(Display*, Window) = (int (*)(Display*, Window))dlsym(RTLD_NEXT, "XDestroyWindow");
    return real(display, window);
}
