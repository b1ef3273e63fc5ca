/* Preloaded into a program a test runs (LD_PRELOAD): each file the program's main thread opens under
 * the folder SORVEL_COUNTED_OPENS names is written to the file SORVEL_COUNTED_OPENS_LOG, one path a
 * line, as it is opened. Opens by other threads are left out: what the test asks is whether the UI
 * thread waits for those files. Plain C with libc alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Stands in front of libc's file-opening calls, so a call from the program reaches a wrapper here
   first. A wrapper finds the next definition of its own name, passes the path to a shared filter
   that may add it to the log, then makes the real call with the caller's arguments and returns its
   result. Logging comes before the real call, so an attempt that fails is listed too. The log is
   reopened for each entry, and the only state kept between calls is each wrapper's pointer to the
   real function. */
static void note(const char* path)
{
    const char* under = getenv("SORVEL_COUNTED_OPENS");
    const char* log = getenv("SORVEL_COUNTED_OPENS_LOG");
    /* On Linux the main thread's thread ID equals the process ID, which is how other threads are
       told apart. The path is compared as text, just as the caller gave it: with /a/b set, /a/b/c
       counts and b/c does not. */
    if (path == NULL || under == NULL || log == NULL || syscall(SYS_gettid) != getpid() ||
        strncmp(path, under, strlen(under)) != 0) {
        return;
    }
    /* A raw system call, because open or openat would come back through the wrappers here, and
       without end if the log itself lay under the counted folder. O_APPEND keeps the lines already
       there. */
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char line[4096];
    const int length = snprintf(line, sizeof line, "%s\n", path);
    /* snprintf returns the length it needed, so a line cut short is dropped whole: a path of 4094
       bytes still fits with its newline, one of 4095 does not. */
    if (length > 0 && (size_t)length < sizeof line) {
        (void)!write(fd, line, (size_t)length);
    }
    close(fd);
}

static mode_t modeOf(int flags, va_list arguments)
{
    /* Callers pass a mode only with these flags, and reading an argument that was not passed is
       undefined. O_TMPFILE shares a bit with O_DIRECTORY, hence the comparison with the whole
       mask. */
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

#define PASS_OPEN(name)                                                                                      \
    int name(const char* path, int flags, ...)                                                               \
    {                                                                                                        \
        static int (*next)(const char*, int, ...) = NULL;                                                    \
        if (next == NULL) {                                                                                  \
            *(void**)&next = dlsym(RTLD_NEXT, #name);                                                        \
        }                                                                                                    \
        va_list arguments;                                                                                   \
        va_start(arguments, flags);                                                                          \
        const mode_t mode = modeOf(flags, arguments);                                                        \
        va_end(arguments);                                                                                   \
        note(path);                                                                                          \
        return next(path, flags, mode);                                                                      \
    }

/* The folder descriptor goes on to the real call but plays no part in the filter. */
#define PASS_OPENAT(name)                                                                                    \
    int name(int folder, const char* path, int flags, ...)                                                   \
    {                                                                                                        \
        static int (*next)(int, const char*, int, ...) = NULL;                                               \
        if (next == NULL) {                                                                                  \
            *(void**)&next = dlsym(RTLD_NEXT, #name);                                                        \
        }                                                                                                    \
        va_list arguments;                                                                                   \
        va_start(arguments, flags);                                                                          \
        const mode_t mode = modeOf(flags, arguments);                                                        \
        va_end(arguments);                                                                                   \
        note(path);                                                                                          \
        return next(folder, path, flags, mode);                                                              \
    }

PASS_OPEN(open)
PASS_OPEN(open64)
PASS_OPENAT(openat)
PASS_OPENAT(openat64)

FILE* fopen(const char* path, const char* mode)
{
    static FILE* (*next)(const char*, const char*) = NULL;
    if (next == NULL) {
        *(void**)&next = dlsym(RTLD_NEXT, "fopen");
    }
    /* glibc's fopen opens its file internally, past the wrappers above, so it needs its own note. */
    note(path);
    return next(path, mode);
}
