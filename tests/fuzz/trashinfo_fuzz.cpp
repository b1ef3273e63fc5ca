// Fuzz target: a ".trashinfo" as another program or another user's volume may have left it, read beside
// a trashed item of a private Trash folder, and its "Path=" text decoded on its own. Every input is read
// or refused with a std::system_error; nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelPlatform/Trash/Trash.h"

namespace {

// Made once and kept to the end of the process (its removal at exit still needs it).
const std::string& trashFolder()
{
    static const std::string* folder = [] {
        char pattern[] = "/tmp/sorvel-trashinfo-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        const std::string root(pattern);
        for (const char* sub : {"/files", "/info"}) {
            if (::mkdir((root + sub).c_str(), 0700) != 0) {
                std::abort();
            }
        }
        std::ofstream(root + "/files/item");
        std::atexit([] { static_cast<void>(std::system(("rm -rf '" + trashFolder() + "'").c_str())); });
        return new std::string(root);
    }();
    return *folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::platform;
    const std::string text(reinterpret_cast<const char*>(data), size);
    static_cast<void>(Trash::decodePath(text));
    std::ofstream(trashFolder() + "/info/item.trashinfo", std::ios::binary | std::ios::trunc) << text;
    try {
        auto item = Trash::itemInTrash(trashFolder() + "/files/item");
        static_cast<void>(Trash::encodePath(item.originalPath));
    } catch (const std::system_error&) {
    }
    return 0;
}
