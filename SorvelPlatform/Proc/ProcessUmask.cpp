#include "SorvelPlatform/Proc/ProcessUmask.h"

#include <cstdio>

namespace sorvel::platform {

mode_t processUmask()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                break;
            }
        }
        std::fclose(status);
    }
    return static_cast<mode_t>(mask & 0777);
}

std::uint32_t localModeFrom(std::uint32_t foreignMode)
{
    return foreignMode & 0777 & ~static_cast<std::uint32_t>(processUmask());
}

} // namespace sorvel::platform
