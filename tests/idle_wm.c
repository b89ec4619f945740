/* A window manager that maps nothing: it takes the root window's substructure redirect, as every window
   manager does, and then leaves every request unanswered. It logs each map request it leaves unanswered
   and each top-level window mapped anyway, with the time, so that a program's wait for the map can be
   measured. Usage: idle-wm (DISPLAY names the server); prints "managing" once it holds the redirect, then
   lines "map-request WINDOW SECONDS" and "mapped WINDOW SECONDS" (window ids in decimal, as xdotool
   prints them; seconds since the epoch); runs until it is killed. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "idle-wm: cannot open the display\n");
        return 1;
    }
    /* Only one client may hold the redirect: with another window manager there, Xlib's error handler
       ends this one at the sync. */
    XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    printf("managing\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest)
            printf("map-request %lu %.3f\n", (unsigned long)event.xmaprequest.window, now());
        else if (event.type == MapNotify)
            printf("mapped %lu %.3f\n", (unsigned long)event.xmap.window, now());
        fflush(stdout);
    }
}
