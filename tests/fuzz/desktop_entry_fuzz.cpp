// Fuzz target: a desktop entry as any program may have installed it, read by the applications view from
// a private applications folder, shown and hidden entries both. Every input gives a listing (an entry
// that cannot be read keeps its file name); nothing escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelCore/Local/UnifiedApplications.h"

namespace {

// Made once and kept to the end of the process (its removal at exit still needs it).
const std::string& applicationsFolder()
{
    static const std::string* folder = [] {
        char pattern[] = "/tmp/sorvel-desktop-entry-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        const std::string root(pattern);
        if (::mkdir((root + "/applications").c_str(), 0700) != 0) {
            std::abort();
        }
        std::atexit([] {
            const auto& folder = applicationsFolder();
            static_cast<void>(std::system(("rm -rf '" + folder.substr(0, folder.rfind('/')) + "'").c_str()));
        });
        return new std::string(root + "/applications");
    }();
    return *folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::core;
    std::ofstream(applicationsFolder() + "/fuzz.desktop", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto shown = UnifiedApplications::list({applicationsFolder()}, false);
    const auto all = UnifiedApplications::list({applicationsFolder()}, true);
    if (all.size() != 1 || shown.size() > all.size()) {
        std::abort();
    }
    return 0;
}
