// Remembered servers: display texts, equality and the stored form in the state file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelBase/Servers/ServerConfig.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "tests/SorvelBase/ModelTestSupport.h"

using namespace sorvel;
using nlohmann::json;

namespace {

QUuid uuid(const char* text)
{
    return QUuid::fromString(QString::fromLatin1(text));
}

const std::vector<ServerConfig> goldenServers = {
    {uuid("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), "Web", "web.example.org", 2222, "deploy",
     SSHAuthMethod::publicKey("~/.ssh/id_ed25519"), "/srv/www"},
    {uuid("7c9e6679-7425-40de-944b-e07fc1f90ae7"), "NAS", "192.168.1.20", 22, "me", SSHAuthMethod::password(),
     std::nullopt},
    {uuid("0f8fad5b-d9cb-469f-a165-70867728950e"), "Agent", "box", 22, "",
     SSHAuthMethod::agent("/run/user/1000/ssh-agent.sock"), std::nullopt},
    {uuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), "Agent lookup", "box2", 22, "me", SSHAuthMethod::agent(),
     std::nullopt},
};

std::string authFailure(const char* text)
{
    try {
        json::parse(text).get<SSHAuthMethod>();
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "decoded";
}

} // namespace

TEST(ServerConfig, DisplayTexts)
{
    EXPECT_EQ(goldenServers[0].displayAddress(), "deploy@web.example.org:2222");
    EXPECT_EQ(goldenServers[1].displayAddress(), "me@192.168.1.20");
    EXPECT_EQ(goldenServers[2].displayAddress(), "@box");
    EXPECT_EQ(SSHAuthMethod::password().displayKey(), "password");
    EXPECT_EQ(SSHAuthMethod::publicKey("/k").displayKey(), "key");
    EXPECT_EQ(SSHAuthMethod::agent().displayKey(), "agent");
}

TEST(ServerConfig, Equality)
{
    auto other = goldenServers[0];
    other.initialPath.reset();
    EXPECT_NE(other, goldenServers[0]);
    EXPECT_NE(SSHAuthMethod::agent(), SSHAuthMethod::agent(""));
    EXPECT_NE(SSHAuthMethod::publicKey("/a"), SSHAuthMethod::publicKey("/b"));
    EXPECT_EQ(std::hash<ServerConfig>()(goldenServers[1]), std::hash<ServerConfig>()(goldenServers[1]));
}

TEST(ServerConfig, GoldenJSON)
{
    auto golden = modeltest::modelFixture("servers.json");
    EXPECT_EQ(modeltest::canonical(json(goldenServers)), modeltest::canonical(golden));
    EXPECT_EQ(golden.get<std::vector<ServerConfig>>(), goldenServers);
    EXPECT_FALSE(json(goldenServers[1]).contains("initialPath"));
    EXPECT_EQ(json(SSHAuthMethod::agent()).dump(), R"({"agent":{}})");

    auto lower = golden[1];
    lower["id"] = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    lower["unknown"] = 5;
    EXPECT_EQ(lower.get<ServerConfig>(), goldenServers[1]);
    auto key = goldenServers[0];
    key.auth = SSHAuthMethod::publicKey("/home/me/\xFFkey");
    EXPECT_EQ(json::parse(json(key).dump()).get<ServerConfig>(), key);
}

TEST(ServerConfig, AuthDecoding)
{
    const std::string invalidKeys = "Invalid number of keys found, expected one.";
    EXPECT_EQ(authFailure(R"({"password":{},"agent":{}})"), invalidKeys);
    EXPECT_EQ(authFailure(R"({})"), invalidKeys);
    EXPECT_EQ(authFailure(R"({"other":{}})"), invalidKeys);
    EXPECT_EQ(json::parse(R"({"password":{},"note":{}})").get<SSHAuthMethod>(), SSHAuthMethod::password());
    EXPECT_EQ(json::parse(R"({"agent":{"extra":1}})").get<SSHAuthMethod>(), SSHAuthMethod::agent());
    for (const char* bad : {R"({"password":true})", R"({"publicKey":{}})", R"({"publicKey":{"path":1}})",
                            R"({"agent":{"socketPath":2}})", R"("password")"}) {
        EXPECT_NE(authFailure(bad), "decoded") << bad;
    }
}

TEST(ServerConfig, RecordDecodingFailures)
{
    auto golden = modeltest::modelFixture("servers.json")[0];
    std::vector<json> broken;
    for (const char* key : {"id", "name", "host", "port", "username", "auth"}) {
        auto missing = golden;
        missing.erase(key);
        broken.push_back(missing);
    }
    for (auto [key, value] : std::vector<std::pair<const char*, json>>{
             {"port", "22"},
             {"port", 22.5},
             {"id", "3F2504E0"},
             {"name", nullptr},
             {"initialPath", 3},
             {"auth", {{"password", {}}, {"publicKey", {{"path", "/k"}}}}}}) {
        auto wrong = golden;
        wrong[key] = value;
        broken.push_back(wrong);
    }
    for (const auto& j : broken) {
        EXPECT_THROW(j.get<ServerConfig>(), DecodingError) << j.dump();
    }
}

TEST(ServerConfig, APortOutsideTheRangeStillDecodesButCannotBeConnected)
{
    auto golden = modeltest::modelFixture("servers.json")[0];
    for (long long port : {70000LL, 65536LL, 0LL, -1LL, 1LL << 40}) {
        auto stored = golden;
        stored["port"] = port;
        ServerConfig config;
        ASSERT_NO_THROW(config = stored.get<ServerConfig>()) << port;
        EXPECT_FALSE(ServerConfig::isValidPort(config.port)) << port;
        ASSERT_TRUE(ServerConfig::portProblem(port)) << port;
        EXPECT_NE(ServerConfig::portProblem(port)->find("1 to 65535"), std::string::npos);
        try {
            config.checkConnectable();
            ADD_FAILURE() << "port " << port << " was accepted";
        } catch (const SorvelError& error) {
            auto identity = error.issueIdentity();
            EXPECT_EQ(identity.domain, IssueDomain::ssh);
            EXPECT_EQ(identity.code, static_cast<std::int64_t>(SSHIssueCode::connectionFailed));
            EXPECT_EQ(identity.facts.at(IssueFact::serverName), config.name);
        }
    }
    for (int port : {1, 22, 65535}) {
        auto config = golden.get<ServerConfig>();
        config.port = port;
        EXPECT_FALSE(ServerConfig::portProblem(port));
        EXPECT_NO_THROW(config.checkConnectable());
    }
}

// A host or user the connection could not use as itself is refused before anything is sent: a line
// break would end a protocol line, and a pattern character would make known_hosts name other hosts.
TEST(ServerConfig, HostsAndUsersThatCannotBeUsedAsThemselvesCannotBeConnected)
{
    auto golden = modeltest::modelFixture("servers.json")[0].get<ServerConfig>();
    for (const std::string host : {"", "a\nb", "a b", " h", "h\t", "*", "a,b", "h?", "!h", "a\x01", "h\u00a0",
                                   "h\u2028x", "\xff"}) {
        SCOPED_TRACE(host);
        auto config = golden;
        config.host = host;
        EXPECT_TRUE(ServerConfig::hostProblem(host));
        EXPECT_THROW(config.checkConnectable(), SorvelError);
    }
    for (const std::string user : {"", "ann\n", "a\rb", "\x7f", "\xc3"}) {
        SCOPED_TRACE(user);
        auto config = golden;
        config.username = user;
        EXPECT_TRUE(ServerConfig::userProblem(user));
        EXPECT_THROW(config.checkConnectable(), SorvelError);
    }
    for (const std::string host : {"h", "server.example.com", "127.0.0.1", "::1", "caf\u00e9.example", "h-1_x"}) {
        EXPECT_FALSE(ServerConfig::hostProblem(host)) << host;
    }
    for (const std::string user : {"ann", " ", "first last", "caf\u00e9"}) {
        EXPECT_FALSE(ServerConfig::userProblem(user)) << user;
    }
}
