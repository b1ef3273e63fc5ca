// Fuzz target: the ssh_config reader over one file's text (Include lines are not followed, so that a
// fuzzed pattern reads nothing of the machine), then resolved for a few aliases. Nothing may fail; every
// entry has a lower-case keyword and at least one value; a resolved port is a valid one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SorvelSSH/Config/SSHConfigFile.h"

using namespace sorvel::ssh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    SSHConfigFile config;
    config.home = "/home/fuzz";
    config.environment = {{"HOME", "/home/fuzz"}, {"A", "${A}"}, {"SSH_AUTH_SOCK", "/run/agent"}};
    try {
        config.parseText(text, {}, "/home/fuzz/.ssh", SSHConfigFile::maxIncludeDepth);
        for (const auto& entry : config.entries) {
            if (entry.values.empty() || entry.keyword.empty()) {
                std::abort();
            }
            for (char c : entry.keyword) {
                if (c >= 'A' && c <= 'Z') {
                    std::abort();
                }
            }
        }
        for (const char* alias : {"web", "db.lan", "\x01", ""}) {
            auto resolved = config.resolve(alias);
            if (resolved.port && (*resolved.port < 1 || *resolved.port > 65535)) {
                std::abort();
            }
        }
    } catch (...) {
        std::abort();
    }
    return 0;
}
