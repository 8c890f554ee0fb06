// Preloaded into the client the window tests start: every library opened
// stays loaded until the process ends. SDL's video shutdown unloads the GL
// driver, whose one-time blocks would then show as leaks from an unknown
// module; kept loaded, they stay reachable and the leak check sees only the
// client's own allocations.
#define _GNU_SOURCE
#include <dlfcn.h>

void* dlopen(const char* file, int flags) {
    static void* (*next)(const char*, int);
    if (!next) next = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    return next(file, flags | RTLD_NODELETE);
}
