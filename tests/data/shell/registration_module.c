/* A shared library with the registration entry points of a server module.
   Each call appends its name to the file named by TARNIX_REGISTRATION_LOG.
   Built with -DREGISTER_ONLY it lacks the unregistration entry point. */
#include <stdio.h>
#include <stdlib.h>

static int Record(const char* what) {
    const char* log = getenv("TARNIX_REGISTRATION_LOG");
    FILE* file = log ? fopen(log, "a") : NULL;
    if (!file) return 1;
    fprintf(file, "%s\n", what);
    fclose(file);
    /* A failure status: the caller must not act on it. */
    return (int)0x80004005u;
}

int DllRegisterServer(void) {
    return Record("register");
}

#ifndef REGISTER_ONLY
int DllUnregisterServer(void) {
    return Record("unregister");
}
#endif
