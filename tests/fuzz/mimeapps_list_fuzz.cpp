// Fuzz target: a mimeapps.list as any program may have written it. The input is the list; the defaults
// of a few types are read from it, and one type's default is put first and taken out again in place.
// Every input is read, and changed or refused with a PlatformError; nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "SorvelPlatform/Desktop/MimeAppsList.h"
#include "SorvelBase/Errors/PlatformError.h"

namespace {

// Made once and kept to the end of the process (its removal at exit still needs it).
const std::string& listPath()
{
    static const std::string* path = [] {
        char pattern[] = "/tmp/sorvel-mimeapps-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            static_cast<void>(std::system(("rm -rf '" + listPath().substr(0, listPath().rfind('/')) + "'").c_str()));
        });
        return new std::string(std::string(pattern) + "/mimeapps.list");
    }();
    return *path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::platform;
    std::ofstream(listPath(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                        static_cast<std::streamsize>(size));
    for (const char* type : {"text/plain", "image/png", "", "x-scheme-handler/sftp"}) {
        static_cast<void>(MimeAppsList::defaults(listPath(), type));
    }
    try {
        MimeAppsList::prependDefault(listPath(), "text/plain", "fuzz.desktop");
        MimeAppsList::removeDefault(listPath(), "text/plain", "fuzz.desktop");
    } catch (const sorvel::PlatformError&) {
    }
    return 0;
}
