// Cross-checks with a second SSH implementation: Debian's paramiko (python3-paramiko with
// python3-cryptography), run by Debian's /usr/bin/python3 through tests/peers/ssh_paramiko_peer.py.
// Packets sealed here open in paramiko's Packetizer and the reverse, for every cipher and MAC both
// support (paramiko 2.12 has no AES-GCM: those packets are checked against python3-cryptography's
// AESGCM, framed as OpenSSH frames them), and key derivation agrees with paramiko's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "SSHTestSupport.h"
#include "SorvelSSH/Kex/KexMath.h"
#include "SorvelSSH/Transport/PacketCodec.h"

using namespace sorvel::ssh;
using nlohmann::json;
using sorvel::ssh::test::hex;
using sorvel::ssh::test::toHex;

namespace {

const char* const python = "/usr/bin/python3";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the peer script over one request; fails the test loudly when the peer cannot run.
json runPeer(const json& request)
{
    char dirTemplate[] = "/tmp/sorvel-ssh-peer-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return {};
    }
    std::filesystem::path base(dir);
    auto requestPath = base / "request.json";
    auto responsePath = base / "response.json";
    auto logPath = base / "peer.log";
    std::ofstream(requestPath) << request.dump();
    std::string script = std::string(SORVEL_PEERS_DIR) + "/ssh_paramiko_peer.py";

    pid_t pid = fork();
    if (pid == 0) {
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execl(python, python, script.c_str(), requestPath.c_str(), responsePath.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    json response;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the paramiko peer did not run (" << python << " " << script << "): status "
                      << status << "\n"
                      << readFile(logPath);
    } else {
        response = json::parse(readFile(responsePath));
    }
    std::filesystem::remove_all(base);
    return response;
}

struct Material {
    Bytes key, iv, macKey;
};

Material material(std::uint8_t seed)
{
    Material m{Bytes(32), Bytes(16), Bytes(64)};
    for (std::size_t i = 0; i < 32; ++i) {
        m.key[i] = std::uint8_t(seed + 7 * i);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        m.iv[i] = std::uint8_t(seed * 3 + 11 * i);
    }
    for (std::size_t i = 0; i < 64; ++i) {
        m.macKey[i] = std::uint8_t(seed ^ (13 * i));
    }
    return m;
}

std::vector<Bytes> payloads(std::uint8_t seed)
{
    std::vector<Bytes> out;
    for (std::size_t size : {1, 2, 15, 16, 17, 100, 255, 5000, 40000}) {
        Bytes p(size);
        for (std::size_t i = 0; i < size; ++i) {
            p[i] = std::uint8_t(seed + 31 * i + (i >> 8));
        }
        p[0] = std::uint8_t(90 + seed % 10);
        out.push_back(std::move(p));
    }
    return out;
}

std::unique_ptr<PacketProtection> protectionFor(CipherAlgorithm cipher, std::optional<MACAlgorithm> mac,
                                                const Material& m)
{
    return std::make_unique<PacketProtection>(cipher, mac, ByteView(m.key).first(keyLength(cipher)), m.iv,
                                              std::optional<ByteView>(ByteView(m.macKey)));
}

json caseBase(const char* op, CipherAlgorithm cipher, std::optional<MACAlgorithm> mac, const Material& m,
              std::uint32_t seq)
{
    json c;
    c["op"] = op;
    c["cipher"] = std::string(rawValue(cipher));
    c["mac"] = mac ? std::string(rawValue(*mac)) : std::string();
    c["key"] = toHex(ByteView(m.key).first(keyLength(cipher)));
    c["iv"] = toHex(m.iv);
    c["macKey"] = mac ? toHex(ByteView(m.macKey).first(keyLength(*mac))) : std::string();
    c["seq"] = seq;
    return c;
}

struct Plan {
    std::string name;
    CipherAlgorithm cipher;
    std::optional<MACAlgorithm> mac;
    Material m;
    std::uint32_t seq;
    std::vector<Bytes> sent;
    std::size_t sealCase; // index of the case in which paramiko (or AESGCM) opens our packets
    std::size_t openCase; // index of the case in which it seals packets for us
};

std::vector<Bytes> hexList(const json& list)
{
    std::vector<Bytes> out;
    for (const auto& item : list) {
        out.push_back(hex(item.get<std::string>()));
    }
    return out;
}

} // namespace

TEST(ParamikoCross, PacketsBothWaysForEveryCommonCipherAndMAC)
{
    json request;
    request["cases"] = json::array();
    std::vector<Plan> plans;
    std::uint8_t seed = 1;
    for (auto cipher : allCipherAlgorithms()) {
        std::vector<std::optional<MACAlgorithm>> macs;
        if (isAEAD(cipher)) {
            macs.push_back(std::nullopt);
        } else {
            for (auto mac : allMACAlgorithms()) {
                macs.push_back(mac);
            }
        }
        for (auto mac : macs) {
            for (std::uint32_t seq : {0U, 0xFFFFFFFDU}) {
                if (isAEAD(cipher) && seq != 0) {
                    continue; // GCM does not use the sequence number
                }
                Plan plan{std::string(rawValue(cipher)) + (mac ? "+" + std::string(rawValue(*mac)) : "") +
                              " seq " + std::to_string(seq),
                          cipher,
                          mac,
                          material(seed),
                          seq,
                          payloads(seed),
                          0,
                          0};
                ++seed;
                // Ours sealed, theirs to open.
                PacketCodec sender;
                sender.outbound = protectionFor(cipher, mac, plan.m);
                sender.sendSeq = seq;
                Bytes wire;
                for (const auto& p : plan.sent) {
                    Bytes packet = sender.seal(ByteView(p).first(1), ByteView(p).subspan(1));
                    wire.insert(wire.end(), packet.begin(), packet.end());
                }
                json open = caseBase(isAEAD(cipher) ? "gcm-open" : "open", cipher, mac, plan.m, seq);
                open["wire"] = toHex(wire);
                open["count"] = plan.sent.size();
                plan.sealCase = request["cases"].size();
                request["cases"].push_back(open);
                // Theirs sealed, ours to open.
                json seal = caseBase(isAEAD(cipher) ? "gcm-seal" : "seal", cipher, mac, plan.m, seq);
                seal["payloads"] = json::array();
                for (const auto& p : plan.sent) {
                    seal["payloads"].push_back(toHex(p));
                }
                plan.openCase = request["cases"].size();
                request["cases"].push_back(seal);
                plans.push_back(std::move(plan));
            }
        }
    }

    json response = runPeer(request);
    ASSERT_TRUE(response.contains("results"));
    const auto& results = response["results"];
    ASSERT_EQ(results.size(), request["cases"].size());
    EXPECT_GE(plans.size(), 2U * 3U * 4U + 2U);
    for (const auto& plan : plans) {
        SCOPED_TRACE(plan.name);
        const auto& opened = results[plan.sealCase];
        ASSERT_FALSE(opened.contains("error")) << opened["error"];
        EXPECT_EQ(hexList(opened["payloads"]), plan.sent) << "the peer opened our packets differently";

        const auto& sealed = results[plan.openCase];
        ASSERT_FALSE(sealed.contains("error")) << sealed["error"];
        Bytes wire = hex(sealed["wire"].get<std::string>());
        PacketCodec receiver;
        receiver.inbound = protectionFor(plan.cipher, plan.mac, plan.m);
        receiver.recvSeq = plan.seq;
        // Byte-wise at the start, then in larger chunks.
        std::vector<Bytes> got;
        std::size_t at = 0;
        while (at < wire.size()) {
            std::size_t n = at < 300 ? 1 : std::min<std::size_t>(4093, wire.size() - at);
            receiver.buffer.append(ByteView(wire).subspan(at, n));
            at += n;
            while (auto packet = receiver.open()) {
                got.push_back(packet->payload);
            }
        }
        EXPECT_EQ(got, plan.sent) << "we opened the peer's packets differently";
        EXPECT_EQ(receiver.bytesIn, wire.size());
        EXPECT_EQ(receiver.recvSeq, plan.seq + static_cast<std::uint32_t>(plan.sent.size()));
    }
}

TEST(ParamikoCross, KeyDerivationAgrees)
{
    struct KDFCase {
        const char* hash;
        SSHHash ours;
        Bytes k;
    };
    Bytes highBit(32);
    Bytes leadingZero(32);
    Bytes long66(66);
    for (std::size_t i = 0; i < 32; ++i) {
        highBit[i] = std::uint8_t(0xF0 - i);
        leadingZero[i] = std::uint8_t(i * 5);
    }
    for (std::size_t i = 0; i < 66; ++i) {
        long66[i] = std::uint8_t(0x01 + i * 3);
    }
    leadingZero[0] = 0;
    std::vector<KDFCase> cases{{"sha256", SSHHash::sha256, highBit},
                               {"sha256", SSHHash::sha256, leadingZero},
                               {"sha384", SSHHash::sha384, Bytes(48, 0x7E)},
                               {"sha512", SSHHash::sha512, long66}};
    // The lengths of every cipher and MAC: IVs of 12 and 16, keys of 16, 24 and 32, MAC keys of 32 and
    // 64 (two blocks of SHA-256), and one of 100 bytes.
    const std::map<char, std::size_t> lengths{{'A', 16}, {'B', 12}, {'C', 24},
                                              {'D', 32}, {'E', 64}, {'F', 100}};

    json request;
    request["cases"] = json::array();
    for (const auto& c : cases) {
        Bytes h = hash(c.ours, c.k);
        Bytes sessionID = hash(c.ours, h);
        json item;
        item["op"] = "kdf";
        item["hash"] = c.hash;
        item["K"] = toHex(c.k);
        item["H"] = toHex(h);
        item["sessionID"] = toHex(sessionID);
        for (auto [letter, n] : lengths) {
            item["lengths"][std::string(1, letter)] = n;
        }
        request["cases"].push_back(item);
    }
    json response = runPeer(request);
    ASSERT_TRUE(response.contains("results"));
    ASSERT_EQ(response["results"].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].hash) + " case " + std::to_string(i));
        const auto& result = response["results"][i];
        ASSERT_FALSE(result.contains("error")) << result["error"];
        Bytes h = hash(cases[i].ours, cases[i].k);
        Bytes sessionID = hash(cases[i].ours, h);
        for (auto [letter, n] : lengths) {
            EXPECT_EQ(toHex(KexMath::deriveKey(cases[i].ours, cases[i].k, h, letter, sessionID, n)),
                      result["keys"][std::string(1, letter)].get<std::string>())
                << "letter " << letter;
        }
    }
}

TEST(ParamikoCross, DerivedProtectionsSpeakToParamiko)
{
    // The whole path: keys derived by makeProtections seal a packet that paramiko opens with the keys
    // it derives itself from the same K, H and session id.
    Bytes k(32);
    for (std::size_t i = 0; i < 32; ++i) {
        k[i] = std::uint8_t(0x80 + i);
    }
    Bytes h = hash(SSHHash::sha256, toBytes("exchange"));
    Bytes sid = hash(SSHHash::sha256, toBytes("session"));
    NegotiatedKex n{KexAlgorithm::curve25519,
                    HostKeyAlgorithm::ed25519,
                    CipherAlgorithm::aes192ctr,
                    CipherAlgorithm::aes256ctr,
                    MACAlgorithm::hmacSHA512ETM,
                    MACAlgorithm::hmacSHA256,
                    true,
                    true};
    auto pair = KexMath::makeProtections(n, SSHHash::sha256, k, h, sid);

    json kdf;
    kdf["op"] = "kdf";
    kdf["hash"] = "sha256";
    kdf["K"] = toHex(k);
    kdf["H"] = toHex(h);
    kdf["sessionID"] = toHex(sid);
    kdf["lengths"] = {{"A", 16}, {"B", 16}, {"C", 24}, {"D", 32}, {"E", 64}, {"F", 32}};
    json request;
    request["cases"] = json::array({kdf});
    json keys = runPeer(request)["results"][0]["keys"];
    ASSERT_TRUE(keys.is_object());

    Bytes packet = pair.c2s->seal(hex("5e 00 00 00 01"), toBytes("hello"), 3);
    json open;
    open["op"] = "open";
    open["cipher"] = "aes192-ctr";
    open["mac"] = "hmac-sha2-512-etm@openssh.com";
    open["key"] = keys["C"];
    open["iv"] = keys["A"];
    open["macKey"] = keys["E"];
    open["seq"] = 3;
    open["wire"] = toHex(packet);
    open["count"] = 1;
    json seal;
    seal["op"] = "seal";
    seal["cipher"] = "aes256-ctr";
    seal["mac"] = "hmac-sha2-256";
    seal["key"] = keys["D"];
    seal["iv"] = keys["B"];
    seal["macKey"] = keys["F"];
    seal["seq"] = 9;
    seal["payloads"] = json::array({"5f0102"});
    json second;
    second["cases"] = json::array({open, seal});
    json results = runPeer(second)["results"];
    ASSERT_EQ(results.size(), 2U);
    ASSERT_FALSE(results[0].contains("error")) << results[0]["error"];
    EXPECT_EQ(results[0]["payloads"][0].get<std::string>(), "5e00000001" + toHex(toBytes("hello")));
    ASSERT_FALSE(results[1].contains("error")) << results[1]["error"];
    InboundBuffer buffer;
    buffer.append(hex(results[1]["wire"].get<std::string>()));
    EXPECT_EQ(pair.s2c->open(buffer, 9), hex("5f0102"));
}
