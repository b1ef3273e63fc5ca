// lgetxattr / lsetxattr / lremovexattr / llistxattr with the two-step read for values and name lists
// that do not fit the first buffer.
#include "SorvelPlatform/Xattr/ExtendedAttributes.h"

#include <cerrno>
#include <sys/xattr.h>

namespace sorvel::platform::Xattr {

namespace {
constexpr std::size_t firstBuffer = 4096;
constexpr const char* userPrefix = "user.";

bool hasNamespace(const std::string& name)
{
    for (const char* ns : {"user.", "trusted.", "security.", "system."})
        if (name.rfind(ns, 0) == 0)
            return true;
    return false;
}
} // namespace

std::string linuxName(const std::string& name) { return hasNamespace(name) ? name : userPrefix + name; }

std::string portableName(const std::string& linuxName)
{
    if (linuxName.rfind("user.com.apple.", 0) == 0)
        return linuxName.substr(5);
    return linuxName;
}

std::optional<Bytes> get(const std::string& path, const std::string& name, int* error)
{
    Bytes buffer(firstBuffer);
    ssize_t n = lgetxattr(path.c_str(), name.c_str(), buffer.data(), buffer.size());
    if (n < 0 && errno == ERANGE) {
        n = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (n == 0)
            return Bytes{};
        if (n > 0) {
            buffer.resize(static_cast<std::size_t>(n));
            n = lgetxattr(path.c_str(), name.c_str(), buffer.data(), buffer.size());
        }
    }
    if (n < 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

int set(const std::string& path, const std::string& name, const Bytes& value)
{
    return lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int remove(const std::string& path, const std::string& name)
{
    if (lremovexattr(path.c_str(), name.c_str()) == 0)
        return 0;
    return errno == ENODATA ? 0 : errno;
}

std::vector<std::string> list(const std::string& path, int* error)
{
    std::vector<char> buffer(firstBuffer, 0);
    ssize_t n = llistxattr(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 && errno == ERANGE) {
        n = llistxattr(path.c_str(), nullptr, 0);
        if (n > 0) {
            buffer.assign(static_cast<std::size_t>(n), 0);
            n = llistxattr(path.c_str(), buffer.data(), buffer.size());
        }
    }
    if (n < 0 && error)
        *error = errno;
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t i = 0; n > 0 && i < static_cast<std::size_t>(n); ++i) {
        if (buffer[i] == '\0') {
            if (i > start)
                names.emplace_back(buffer.data() + start, i - start);
            start = i + 1;
        }
    }
    if (n > 0 && start < static_cast<std::size_t>(n))
        names.emplace_back(buffer.data() + start, static_cast<std::size_t>(n) - start);
    return names;
}

} // namespace sorvel::platform::Xattr
