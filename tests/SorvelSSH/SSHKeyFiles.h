// Keys made once per test run by OpenSSH's ssh-keygen, in a private folder: one of each type the host-key
// code knows (and a second Ed25519 key), with their public keys as SSHHostKey values.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh::test {

struct KeyFile {
    std::string path; // the private key; the public one is path + ".pub"
    std::string publicLine;
    SSHHostKey key;
};

class KeyFiles {
public:
    // "ed25519", "ed25519-b", "ecdsa256", "ecdsa384", "ecdsa521", "rsa".
    static const KeyFile& get(const std::string& name) { return shared().files_.at(name); }
    static std::vector<std::string> names() { return {"ed25519", "ecdsa256", "ecdsa384", "ecdsa521", "rsa"}; }
    static const std::string& folder() { return shared().dir_.path(); }

private:
    KeyFiles()
    {
        const std::vector<std::vector<std::string>> specs = {
            {"ed25519", "ed25519", ""}, {"ed25519-b", "ed25519", ""}, {"ecdsa256", "ecdsa", "256"},
            {"ecdsa384", "ecdsa", "384"}, {"ecdsa521", "ecdsa", "521"}, {"rsa", "rsa", "2048"},
        };
        for (const auto& spec : specs) {
            std::string path = dir_ / spec[0];
            std::vector<std::string> argv{"ssh-keygen", "-q", "-t", spec[1], "-N", "", "-C", "test-" + spec[0], "-f", path};
            if (!spec[2].empty()) {
                argv.insert(argv.begin() + 4, {"-b", spec[2]});
            }
            auto result = sorvel::testing::runTool(argv);
            if (result.status != 0) {
                throw std::runtime_error("ssh-keygen failed: " + result.output);
            }
            std::string line = sorvel::testing::readFile(path + ".pub");
            while (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            files_[spec[0]] = {path, line, SSHHostKey::fromOpenSSHString(line)};
        }
    }
    static KeyFiles& shared()
    {
        static KeyFiles files;
        return files;
    }

    sorvel::testing::ScratchDir dir_;
    std::map<std::string, KeyFile> files_;
};

} // namespace sorvel::ssh::test
