// Fuzz target: the file of the names replaced items had, which the next run reads before Restore gives
// an item back. Whatever it holds, reading it never crashes, and a name it gives out is one name: never
// empty, ".", ".." or holding "/" or NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelCore/Local/SetAsideNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = "/tmp/set-aside-names-fuzz-" + std::to_string(::getpid());
    static const std::string path = folder + "/names.json";
    ::mkdir(folder.c_str(), 0700);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    sorvel::core::SetAsideNames store(path);
    for (const char* where : {"/home/ann/.sorvel-replace-1", "/srv/.sorvel-old-2", "/"}) {
        if (auto name = store.nameOf(sorvel::FileLocation::local(where))) {
            if (name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos ||
                name->find('\0') != std::string::npos) {
                std::abort();
            }
        }
    }
    ::unlink(path.c_str());
    // A file it could not read was kept aside beside it: gone too, so that runs do not pile them up.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
