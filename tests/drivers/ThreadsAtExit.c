/* Preloaded into a program a test runs (LD_PRELOAD): as the process ends, after the destructors of
 * every static of the program and of its libraries, it writes the names of the threads the process
 * still has besides the one ending it to standard error, as "threads at exit: NAME, NAME". A thread
 * still there then may run into what those destructors took down. Plain C with libc alone, so that
 * nothing it uses has been taken down before it. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((destructor)) static void reportThreadsAtExit(void)
{
    char line[4096] = "threads at exit: ";
    size_t used = strlen(line);
    const size_t start = used;
    char self[32];
    snprintf(self, sizeof self, "%ld", (long)syscall(SYS_gettid));
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL) {
        return;
    }
    struct dirent* entry;
    while ((entry = readdir(tasks)) != NULL) {
        if (entry->d_name[0] == '.' || strcmp(entry->d_name, self) == 0) {
            continue;
        }
        char path[300];
        char name[64] = "";
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t length = read(fd, name, sizeof name - 1);
            close(fd);
            name[length > 0 ? length : 0] = '\0';
            name[strcspn(name, "\n")] = '\0';
        }
        used += (size_t)snprintf(line + used, sizeof line - used, "%s%s", used > start ? ", " : "",
                                 name[0] != '\0' ? name : entry->d_name);
        if (used >= sizeof line - 1) {
            used = sizeof line - 1;
            break;
        }
    }
    closedir(tasks);
    if (used > start) {
        dprintf(STDERR_FILENO, "%s\n", line);
    }
}
