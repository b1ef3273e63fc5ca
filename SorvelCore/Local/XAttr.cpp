// The portable attribute names over the platform's no-follow attribute calls.
#include "SorvelCore/Local/XAttr.h"

#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelPlatform/Xattr/ExtendedAttributes.h"

namespace sorvel::core::XAttr {

namespace Platform = sorvel::platform::Xattr;

std::optional<Bytes> get(const std::string& path, const std::string& name)
{
    return Platform::get(path, Platform::linuxName(name));
}

void set(const std::string& path, const std::string& name, const Bytes& value)
{
    if (int error = Platform::set(path, Platform::linuxName(name), value))
        throw SorvelErrors::posix(error, path);
}

void remove(const std::string& path, const std::string& name)
{
    if (int error = Platform::remove(path, Platform::linuxName(name)))
        throw SorvelErrors::posix(error, path);
}

std::set<std::string> names(const std::string& path)
{
    std::set<std::string> result;
    for (const auto& name : Platform::list(path))
        result.insert(Platform::portableName(name));
    return result;
}

} // namespace sorvel::core::XAttr
