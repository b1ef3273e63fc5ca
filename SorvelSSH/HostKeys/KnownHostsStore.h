// Whether a server's host key is the one remembered for that host, over two files in the OpenSSH
// known_hosts format: the user's own (read only) and the program's own in its data folder (read,
// appended to when the user accepts a key, rewritten when a host is forgotten). Every query reads both
// files afresh; every change replaces the program's file atomically, so several stores over the same
// files stay consistent.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "SorvelSSH/Types/HostKeyStatus.h"

namespace sorvel::ssh {

class KnownHostsStore {
public:
    // One parsed line.
    struct Line {
        enum class Marker {
            revoked,       // "@revoked"
            certAuthority, // "@cert-authority"
        };

        std::optional<Marker> marker;
        // The host field exactly as written: a comma-separated pattern list or a hashed host.
        std::string hosts;
        SSHHostKey key;

        bool operator==(const Line&) const = default;
    };

    struct Entry {
        std::string host; // the host field exactly as written
        SSHHostKey key;

        bool operator==(const Entry&) const = default;
    };

    // The user's file (absent: none) and the program's file.
    KnownHostsStore(std::optional<std::string> systemFile, std::string appFile);

    // ".ssh/known_hosts" in the real user's home folder.
    static std::string defaultSystemFile();
    // "known_hosts" in the program's data folder.
    static std::string defaultAppFile();

    const std::optional<std::string>& systemFile() const { return systemFile_; }
    const std::string& appFile() const { return appFile_; }

    // The verdict on a presented key. A revoked key is `changed` with no previous keys, for every host.
    HostKeyStatus status(std::string_view host, int port, const SSHHostKey& key) const;
    // Whether either file lists the key under "@revoked", whatever that line's host field.
    bool isRevoked(const SSHHostKey& key) const;
    // The key type names known for the host, each once, in the order they first occur.
    std::vector<std::string> knownKeyTypes(std::string_view host, int port) const;

    // Whether the line written for the host reads back as that host and port alone. Not so for a host
    // that is empty or not UTF-8, that holds whitespace, a control character or one of ", * ? !", or
    // that begins as a comment, a marker or a hashed host does: such a line would name other hosts too
    // ("*" names all of them), or none. Such a host is never written.
    static bool recordsAsItself(std::string_view host, int port);

    // Remembers a key for the host in the program's file, in place of the lines that held the host's
    // earlier keys, in one atomic rewrite. Throws the file system's error (a SorvelError with the POSIX
    // identity and the path) when the folder cannot be made or the file cannot be read or written, and
    // SorvelError::invalidName for a host that would not read back as itself; the file is then
    // unchanged.
    void add(std::string_view host, int port, const SSHHostKey& key);
    // Forgets the host in the program's file. "@revoked" lines stay, and so do lines whose patterns
    // cover other hosts as well. A missing or unreadable file is no error; a failed write throws.
    // Returns how many lines went or were rewritten.
    std::size_t remove(std::string_view host, int port);
    // Forgets the unmarked lines whose host field is exactly `hosts` (a hashed host, a list of names),
    // in one atomic rewrite under the same locks; the rest as remove() does.
    std::size_t removeHostField(std::string_view hosts);
    // The unmarked lines of the program's file, in order.
    std::vector<Entry> entries() const;

    // The lines of a known_hosts text that parse; malformed ones are left out.
    static std::vector<Line> parseLines(std::string_view text);
    // What a host field is matched against: the host in lower case for port 22, "[host]:port" otherwise.
    static std::string target(std::string_view host, int port);
    // Whether a host field (hashed "|1|salt|hash" or a pattern list) matches the target.
    static bool hostFieldMatches(std::string_view hosts, std::string_view target);
    // A known_hosts text without the lines that name the target, and how many lines were dropped or
    // rewritten: hashed lines and lines that name only the target go, a pattern equal to the target is
    // taken out of a longer list, and "@revoked" lines and lines that name the target only through a
    // wildcard stay. Cut at line feeds only, so the rest keeps its layout; lines that do not parse stay.
    static std::pair<std::string, std::size_t> withoutHost(std::string_view text, std::string_view target);
    // A known_hosts text without the unmarked lines whose host field is exactly `hosts`, and how many.
    static std::pair<std::string, std::size_t> withoutHostField(std::string_view text, std::string_view hosts);

private:
    std::vector<Line> allLines() const;
    // Rewrites the program's file as `edit` gives it, when it removed a line, under both locks.
    std::size_t rewrite(const std::function<std::pair<std::string, std::size_t>(std::string_view)>& edit);

    std::optional<std::string> systemFile_;
    std::string appFile_;
    // Serialises add and remove of this store; a lock on the file's folder serialises them with other
    // stores and processes.
    std::mutex writeLock_;
};

} // namespace sorvel::ssh
