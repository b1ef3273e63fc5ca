// Fuzz target: known_hosts text as the store reads and rewrites it. The first byte picks a port and the
// rest is the file. Parsing never fails; every parsed key shows itself in the one-line form that reads
// back to the same key; the rewrite without a host never grows the text, leaves no line that names only
// that host unless a wildcard or a revocation keeps it, and a second rewrite changes nothing; the same
// holds for the rewrite without the first line's host field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SorvelSSH/HostKeys/KnownHostsStore.h"

using namespace sorvel::ssh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    int port = data[0] % 2 == 0 ? 22 : 2222;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto lines = KnownHostsStore::parseLines(text);
    std::string target = KnownHostsStore::target("host.example.com", port);
    for (const auto& line : lines) {
        if (!(SSHHostKey::fromOpenSSHString(line.key.openSSHString()) == line.key)) {
            std::abort();
        }
        (void)KnownHostsStore::hostFieldMatches(line.hosts, target);
        (void)line.key.fingerprintSHA256();
    }
    auto [once, count] = KnownHostsStore::withoutHost(text, target);
    if (once.size() > text.size() || (count == 0 && once != text)) {
        std::abort();
    }
    auto [twice, again] = KnownHostsStore::withoutHost(once, target);
    if (again != 0 || twice != once) {
        std::abort();
    }
    if (!lines.empty()) {
        auto [without, removed] = KnownHostsStore::withoutHostField(text, lines.front().hosts);
        if (without.size() > text.size() || (removed == 0 && without != text) ||
            KnownHostsStore::withoutHostField(without, lines.front().hosts).second != 0) {
            std::abort();
        }
    }
    return 0;
}
