// Fuzz target: the rename journal a batch rename leaves for the next start. Whatever the file holds,
// reading it never crashes, and every entry it yields names only what a batch of ours can rename: a
// hidden name of ours (none in the direct phase, which has a new name instead) and plain names in one
// folder. A journal cut short yields the entries it held whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Sorvel/Operations/RenameJournal.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace {

bool plainName(const std::string& name)
{
    try {
        sorvel::FileNameValidator::validate(name);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/rename-journal-fuzz-" + std::to_string(::getpid()) + ".json";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    using Phase = sorvel::app::RenameJournal::Phase;
    sorvel::app::RenameJournal journal(path);
    for (const auto& entry : journal.entries()) {
        const bool hidden = entry.temporary.rfind(sorvel::app::RenameJournal::temporaryPrefix, 0) == 0;
        const bool direct = entry.phase == Phase::direct;
        if (!plainName(entry.original) || (entry.target && !plainName(*entry.target)) ||
            (direct ? !entry.temporary.empty() || !entry.target : !hidden || !plainName(entry.temporary)) ||
            ((entry.phase == Phase::naming || entry.phase == Phase::unnaming) && !entry.target)) {
            std::abort();
        }
    }
    ::unlink(path.c_str());
    ::unlink((path + ".bad").c_str());
    return 0;
}
