#include "Sorvel/App/MoveRequest.h"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Sorvel/State/WindowFrame.h"

namespace sorvel::app::MoveRequest {

std::optional<std::string> path()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return std::nullopt;
    }
    std::string folder = runtime;
    return folder.ends_with('/') ? folder + "sorvel-move.txt" : folder + "/sorvel-move.txt";
}

std::optional<QRect> read(const std::string& path)
{
    // O_NONBLOCK: a FIFO put in the file's place must not hold the UI thread.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        static_cast<std::size_t>(st.st_size) <= maximumSize) {
        text.resize(maximumSize + 1);
        ssize_t got = ::read(fd, text.data(), text.size());
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (got < 0 || text.size() > maximumSize) {
            text.clear();
        }
    }
    ::close(fd);
    auto numbers = WindowFrame::numbers(text);
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    for (double number : numbers) {
        if (std::abs(number) > 1e6) {
            return std::nullopt;
        }
    }
    return QRect(static_cast<int>(std::lround(numbers[0])), static_cast<int>(std::lround(numbers[1])),
                 static_cast<int>(std::lround(numbers[2])), static_cast<int>(std::lround(numbers[3])));
}

} // namespace sorvel::app::MoveRequest
