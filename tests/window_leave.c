/* Watches a window until it leaves the screen (unmapped or destroyed), for the end-to-end tests' endings:
   when its last frame reached it (X Damage), when it left, and whether its process was still running
   then. X destroys a dead client's windows itself, so a window that leaves only once its process has
   ended was left on the screen to the end.
   Usage: window-leave WINDOW_ID PID SECONDS. Prints "watching" once armed, then one line:
     left LEFT_US LAST_FRAME_US running|ended    (times in microseconds since the epoch; 0: no frame seen)
     stayed LAST_FRAME_US running|ended          (still on the screen after SECONDS)
     absent                                      (the window was gone before the watch began)
   Exits 0 with one of those; 2 on bad arguments, 3 when the display or its Damage extension fails. */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

static int bad_window = 0;

static int note_error(Display* display, XErrorEvent* error) {
    (void)display;
    if (error->error_code == BadWindow || error->error_code == BadDrawable) bad_window = 1;
    return 0;
}

static long long now_us(void) {
    struct timeval t;
    gettimeofday(&t, NULL);
    return t.tv_sec * 1000000LL + t.tv_usec;
}

/* Running: the process exists and is not a zombie (ended, not yet waited for by its parent). */
static const char* process_state(long pid) {
    char path[64], line[512];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* file = fopen(path, "r");
    if (!file) return "ended";
    const int read = fgets(line, sizeof line, file) != NULL;
    fclose(file);
    if (!read) return "ended";
    const char* close = NULL;
    for (const char* c = line; *c; ++c)
        if (*c == ')') close = c;  /* the command name may hold ')' itself; the state follows the last */
    return close && (close[2] == 'Z' || close[2] == 'X') ? "ended" : "running";
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: window-leave WINDOW_ID PID SECONDS\n");
        return 2;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const long pid = strtol(argv[2], NULL, 10);
    const long long deadline = now_us() + (long long)(atof(argv[3]) * 1e6);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "window-leave: cannot open the display\n");
        return 3;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        fprintf(stderr, "window-leave: the display has no Damage extension\n");
        return 3;
    }
    XSetErrorHandler(note_error);
    XSelectInput(display, window, StructureNotifyMask);
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XWindowAttributes attributes;
    const Status known = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    if (bad_window || !known || attributes.map_state == IsUnmapped) {
        printf("absent\n");
        return 0;
    }
    printf("watching\n");
    fflush(stdout);

    long long last_frame = 0;
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damage_event + XDamageNotify) {
                last_frame = now_us();
                XDamageSubtract(display, damage, None, None);
            } else if ((event.type == UnmapNotify && event.xunmap.window == window) ||
                       (event.type == DestroyNotify && event.xdestroywindow.window == window)) {
                const long long left = now_us();
                printf("left %lld %lld %s\n", left, last_frame, process_state(pid));
                return 0;
            }
        }
        const long long left_us = deadline - now_us();
        if (left_us <= 0) break;
        if (poll(&connection, 1, (int)(left_us / 1000) + 1) < 0) break;
        if (connection.revents & (POLLERR | POLLHUP)) {
            fprintf(stderr, "window-leave: the display closed the connection\n");
            return 3;
        }
    }
    printf("stayed %lld %s\n", last_frame, process_state(pid));
    return 0;
}
