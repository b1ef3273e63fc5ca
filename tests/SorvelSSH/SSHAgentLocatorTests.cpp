// The agent socket locator over real sockets in a private home folder: the order of the three places,
// paths that are no sockets, duplicates, and an IdentityAgent given for one host only.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "SorvelSSH/Auth/SSHAgentLocator.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh {
namespace {

using SSHAgentLocator::Candidate;

// A bound Unix-domain socket at a path, removed with the object.
class BoundSocket {
public:
    // Binding alone creates the socket file. The object never listens, so these tests expect a
    // place to be offered for being a socket, without anything there that accepts connections.
    explicit BoundSocket(std::string path) : path_(std::move(path)), fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind " + path_);
        }
    }
    // Closing the descriptor leaves the file of a bound Unix socket behind, so the path is
    // unlinked as well. An object local to a test body goes before the fixture does, while the
    // home folder still exists.
    ~BoundSocket()
    {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_;
};

class AgentLocator : public ::testing::Test {
protected:
    AgentLocator() { ::mkdir((home_ / ".ssh").c_str(), 0700); }

    // Runs the whole path from config text to candidates. Home folder and environment are
    // arguments, so a test states both itself, and each call writes the config again, which lets
    // one test try several configs or hosts.
    std::vector<Candidate> candidates(const std::optional<std::string>& host, const std::string& config,
                                      const std::map<std::string, std::string>& environment)
    {
        testing::writeFile(home_ / ".ssh/config", config);
        auto loaded = SSHConfigFile::load(std::nullopt, home_.path(), environment);
        return SSHAgentLocator::candidates(host, loaded, environment, home_.path());
    }
    // The socket exists only while the caller holds the returned pointer. A test that never calls
    // this has no third place to find.
    std::unique_ptr<BoundSocket> onePassword()
    {
        ::mkdir((home_ / ".1password").c_str(), 0700);
        return std::make_unique<BoundSocket>(home_ / ".1password/agent.sock");
    }

    testing::ScratchDir home_;
};

// The IdentityAgent line stands before any Host line and so applies to every host. Its "~" has to
// resolve to the scratch home for the first entry to match.
TEST_F(AgentLocator, OffersTheThreePlacesInOrder)
{
    BoundSocket configured(home_ / "configured.sock");
    BoundSocket system(home_ / "system.sock");
    auto password = onePassword();
    auto found = candidates("web", "IdentityAgent ~/configured.sock\n", {{"SSH_AUTH_SOCK", system.path()}});
    EXPECT_EQ(found, (std::vector<Candidate>{{"IdentityAgent (ssh config)", configured.path()},
                                             {"System agent", system.path()},
                                             {"1Password", password->path()}}));
}

// IdentityAgent may name SSH_AUTH_SOCK instead of a path. Both places then lead to system.sock,
// and the single entry keeps the config's label because that place comes first.
TEST_F(AgentLocator, APathIsOfferedOnceUnderItsFirstLabel)
{
    BoundSocket system(home_ / "system.sock");
    auto found = candidates(std::nullopt, "Host *\nIdentityAgent SSH_AUTH_SOCK\n", {{"SSH_AUTH_SOCK", system.path()}});
    EXPECT_EQ(found, (std::vector<Candidate>{{"IdentityAgent (ssh config)", system.path()}}));
}

TEST_F(AgentLocator, OnlySocketsAreOffered)
{
    testing::writeFile(home_ / "file", "not a socket");
    // The four values are a regular file, an empty string, a path with nothing at it and a folder.
    // IdentityAgent names the regular file in every round, so no place may yield a candidate.
    for (const auto& value : {home_ / "file", std::string(), home_ / "missing.sock", home_.path()}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(candidates("web", "IdentityAgent " + (home_ / "file") + "\n", {{"SSH_AUTH_SOCK", value}}).empty());
        EXPECT_EQ(SSHAgentLocator::systemSocket({{"SSH_AUTH_SOCK", value}}), std::nullopt);
    }
    EXPECT_TRUE(candidates("web", "", {}).empty());
}

// The same config is asked for three times: the matching host gets the socket, while another host
// and no host at all get an empty list, although the socket exists throughout.
TEST_F(AgentLocator, AnAgentForOneHostCountsOnlyForThatHost)
{
    BoundSocket configured(home_ / "web.sock");
    const std::string config = "Host web\nIdentityAgent ~/web.sock\n";
    EXPECT_EQ(candidates("web", config, {}), (std::vector<Candidate>{{"IdentityAgent (ssh config)", configured.path()}}));
    EXPECT_TRUE(candidates("db", config, {}).empty());
    EXPECT_TRUE(candidates(std::nullopt, config, {}).empty());
    // Without a host only an agent set for every host counts.
    EXPECT_EQ(candidates(std::nullopt, "Host ?\nIdentityAgent ~/web.sock\n", {}).size(), 1u);
}

} // namespace
} // namespace sorvel::ssh
