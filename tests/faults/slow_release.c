/* A fault for the ending checks, preloaded into the show: releasing its device takes a second longer, as
   a driver's or Wine's may, every destroying of an OpenGL context put off that long. */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <time.h>

static const long release_ms = 1000;

void glXDestroyContext(Display* display, GLXContext context) {
    const struct timespec wait = {release_ms / 1000, (release_ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
    void (*real)(Display*, GLXContext) = (void (*)(Display*, GLXContext))dlsym(RTLD_NEXT, "glXDestroyContext");
    real(display, context);
}
