// Key files for the private-key tests, made by the real tools in a private folder: ssh-keygen for the
// OpenSSH, PEM and PKCS #8 forms and for re-encryption, openssl for what ssh-keygen does not write.
// Also the OpenSSH container taken apart and put back together, for files no tool would write, and a
// signature check through `ssh-keygen -Y verify`.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SorvelSSH/Kex/SSHHash.h"
#include "SorvelSSH/Keys/SSHPrivateKey.h"
#include "SorvelSSH/Keys/SSHPrivateKeyParser.h"
#include "SorvelSSH/Wire/Base64.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh::test {

using sorvel::testing::readFile;
using sorvel::testing::runTool;
using sorvel::testing::writeFile;

// Runs a tool that must succeed; its output.
inline std::string mustRun(const std::vector<std::string>& argv, const std::string& input = {})
{
    auto result = runTool(argv, {}, input);
    if (result.status != 0) {
        std::string line;
        for (const auto& a : argv) {
            line += a + " ";
        }
        throw std::runtime_error(line + "failed: " + result.output);
    }
    return result.output;
}

inline std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Wire values without the message byte SSHWriter puts in front.
inline Bytes sshWire(const std::function<void(SSHWriter&)>& build)
{
    SSHWriter writer(0);
    build(writer);
    Bytes out = std::move(writer).data();
    out.erase(out.begin());
    return out;
}

// Base64 in lines of 70 with the given label's markers, as ssh-keygen writes it.
inline std::string armor(ByteView body, const std::string& label)
{
    std::string encoded = Base64::encode(body);
    std::string text = "-----BEGIN " + label + "-----\n";
    for (std::size_t i = 0; i < encoded.size(); i += 70) {
        text += encoded.substr(i, 70) + "\n";
    }
    return text + "-----END " + label + "-----\n";
}

// The fields of a decoded openssh-key-v1 container.
struct OpenSSHContainer {
    std::string cipher;
    std::string kdf;
    Bytes kdfOptions;
    std::uint32_t count = 1;
    Bytes publicKey;
    Bytes section;                              // as stored: encrypted unless the cipher is "none"
    Bytes tag;                                  // whatever follows the section
    std::optional<std::uint32_t> sectionLength; // a length field other than the section's own size

    static OpenSSHContainer read(const std::string& fileText)
    {
        Bytes body = SSHPrivateKeyParser::pemBody(fileText, "OPENSSH PRIVATE KEY");
        SSHReader reader(body, SSHPrivateKeyParser::magic().size(), body.size());
        OpenSSHContainer c;
        c.cipher = reader.utf8();
        c.kdf = reader.utf8();
        c.kdfOptions = reader.string();
        c.count = reader.uint32();
        c.publicKey = reader.string();
        c.section = reader.string();
        c.tag = reader.bytes(static_cast<std::int64_t>(reader.remaining()));
        return c;
    }

    Bytes bytes() const
    {
        Bytes out(SSHPrivateKeyParser::magic().begin(), SSHPrivateKeyParser::magic().end());
        Bytes rest = sshWire([&](SSHWriter& w) {
            w.string(cipher).string(kdf).string(kdfOptions).uint32(count).string(publicKey);
            w.uint32(sectionLength.value_or(static_cast<std::uint32_t>(section.size())))
                .raw(section)
                .raw(tag);
        });
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }

    std::string text() const { return armor(bytes(), "OPENSSH PRIVATE KEY"); }

    // The bcrypt salt and rounds of the KDF options.
    std::pair<Bytes, std::uint32_t> saltAndRounds() const
    {
        SSHReader reader(kdfOptions);
        Bytes salt = reader.string();
        return {salt, reader.uint32()};
    }
};

// An unencrypted private section: check values, the key's own fields, the comment and the block fill.
inline Bytes privateSection(const std::function<void(SSHWriter&)>& keyFields, const std::string& comment,
                            std::uint32_t check1 = 0x5eed5eed, std::uint32_t check2 = 0x5eed5eed)
{
    Bytes section = sshWire([&](SSHWriter& w) {
        w.uint32(check1).uint32(check2);
        keyFields(w);
        w.string(comment);
    });
    for (std::uint8_t fill = 1; section.size() % 8 != 0; ++fill) {
        section.push_back(fill);
    }
    return section;
}

// One key made by ssh-keygen in a private folder, with the tools' view of it.
struct GeneratedKey {
    std::string path;
    std::string publicLine; // `ssh-keygen -y`: type and Base64, without the comment
};

class KeyWorkshop {
public:
    const std::string& folder() const { return dir_.path(); }
    std::string path(const std::string& name) const { return dir_ / name; }

    // ssh-keygen -t type [-b bits], no passphrase, with a comment.
    GeneratedKey generate(const std::string& name, const std::string& type, const std::string& bits = "",
                          const std::string& comment = "made-by-ssh-keygen")
    {
        std::vector<std::string> argv{"ssh-keygen", "-q", "-t",    type, "-N",
                                      "",           "-C", comment, "-f", path(name)};
        if (!bits.empty()) {
            argv.insert(argv.begin() + 4, {"-b", bits});
        }
        mustRun(argv);
        ::unlink((path(name) + ".pub").c_str());
        return {path(name), publicLine(path(name))};
    }

    // A copy of a key file under a new name, rewritten by `ssh-keygen -p` with the extra arguments
    // (-m PEM, -m PKCS8, -Z cipher, -a rounds) and the new passphrase.
    std::string rewrite(const std::string& from, const std::string& name, const std::string& passphrase,
                        const std::vector<std::string>& extra)
    {
        std::string to = path(name);
        writeFile(to, readFile(from), 0600);
        std::vector<std::string> argv{"ssh-keygen", "-q", "-p", "-P", "", "-N", passphrase, "-f", to};
        argv.insert(argv.end(), extra.begin(), extra.end());
        mustRun(argv);
        return to;
    }

    std::string write(const std::string& name, const std::string& text)
    {
        writeFile(path(name), text, 0600);
        return path(name);
    }

    static std::string publicLine(const std::string& keyPath, const std::string& passphrase = "")
    {
        std::string line = firstLine(mustRun({"ssh-keygen", "-y", "-P", passphrase, "-f", keyPath}));
        // Type and Base64 only.
        auto second = line.find(' ', line.find(' ') + 1);
        return second == std::string::npos ? line : line.substr(0, second);
    }

    // The SHA-256 fingerprint `ssh-keygen -lf` shows for a key file.
    static std::string fingerprint(const std::string& keyPath)
    {
        std::string out = mustRun({"ssh-keygen", "-l", "-E", "sha256", "-f", keyPath});
        auto start = out.find(' ') + 1;
        return out.substr(start, out.find(' ', start) - start);
    }

    // Whether `ssh-keygen -Y verify` accepts the SSHSIG signature that `key` makes over the message with
    // the signature algorithm, for the signer whose public line is given.
    bool verifiesWithSSHKeygen(const SSHPrivateKey& key, const std::string& algorithm,
                               const std::string& signerLine)
    {
        const std::string message = "a message signed for the private-key tests";
        const std::string ns = "sorvel-test";
        Bytes digest = hash(SSHHash::sha512, asBytes(message));
        Bytes signedData = toBytes("SSHSIG");
        Bytes fields =
            sshWire([&](SSHWriter& w) { w.string(ns).string("").string("sha512").string(digest); });
        signedData.insert(signedData.end(), fields.begin(), fields.end());
        Bytes signature = key.sign(signedData, algorithm);
        Bytes blob = toBytes("SSHSIG");
        Bytes rest = sshWire([&](SSHWriter& w) {
            w.uint32(1).string(key.publicKeyBlob()).string(ns).string("").string("sha512").string(signature);
        });
        blob.insert(blob.end(), rest.begin(), rest.end());
        std::string sigPath = path("signature-" + std::to_string(++signatures_));
        writeFile(sigPath, armor(blob, "SSH SIGNATURE"));
        std::string signers = path("allowed-signers-" + std::to_string(signatures_));
        writeFile(signers, "signer@sorvel.test " + signerLine + "\n");
        auto result = runTool({"ssh-keygen", "-Y", "verify", "-f", signers, "-I", "signer@sorvel.test", "-n",
                               ns, "-s", sigPath},
                              {}, message);
        return result.status == 0;
    }

private:
    sorvel::testing::ScratchDir dir_;
    int signatures_ = 0;
};

} // namespace sorvel::ssh::test
