/* Preloaded into the sanitized show: dlclose keeps every library loaded until the process ends.
 * Mesa and D-Bus unload their modules at exit, before LeakSanitizer looks. Memory that such a module
 * still held in its own variables then looks leaked, from a module LeakSanitizer can no longer name,
 * so no suppression can match it. Kept loaded, the module is named and its variables still count. */
#include <dlfcn.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
