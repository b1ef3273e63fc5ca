/*
 * Collects the sockets at which an agent might answer, in order of preference. The one-argument
 * `candidates` loads the configuration once and passes its environment and home folder on, so all
 * three sources are judged from the same snapshot. The single-socket functions apply the same file
 * test without building a list.
 */
#include "SorvelSSH/Auth/SSHAgentLocator.h"

#include <algorithm>

#include <sys/stat.h>

#include "SorvelBase/Text/Localization.h"

namespace sorvel::ssh::SSHAgentLocator {

namespace {

// Resolved in place of a host when none is given: only patterns such as "*" or "?" match it.
constexpr const char* noHost = "\x01";

bool isSocket(const std::string& path)
{
    // `stat` follows symbolic links, so a link to a socket counts as one. A path that is missing
    // or cannot be examined gives false and not an error.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<std::string> socketAt(const std::string& path)
{
    return isSocket(path) ? std::optional<std::string>(path) : std::nullopt;
}

} // namespace

std::vector<Candidate> candidates(const std::optional<std::string>& host)
{
    SSHConfigFile config = SSHConfigFile::load();
    return candidates(host, config, config.environment, config.home);
}

std::vector<Candidate> candidates(const std::optional<std::string>& host, const SSHConfigFile& config,
                                  const std::map<std::string, std::string>& environment,
                                  const std::string& home)
{
    std::vector<Candidate> found;
    auto add = [&](std::string label, const std::optional<std::string>& path) {
        if (!path || !isSocket(*path)) {
            return;
        }
        // The first source to name a path keeps it. If the ssh configuration and `SSH_AUTH_SOCK`
        // give the same path, the entry is labelled as the configuration's.
        bool known = std::any_of(found.begin(), found.end(), [&](const Candidate& c) { return c.path == *path; });
        if (!known) {
            found.push_back({std::move(label), *path});
        }
    };
    add(L("IdentityAgent (ssh config)"), config.resolve(host.value_or(noHost)).identityAgent);
    add(L("System agent"), systemSocket(environment));
    add("1Password", home + onePasswordSocketPath);
    return found;
}

std::optional<std::string> systemSocket()
{
    return systemSocket(SSHConfigFile::processEnvironment());
}

std::optional<std::string> systemSocket(const std::map<std::string, std::string>& environment)
{
    auto variable = environment.find("SSH_AUTH_SOCK");
    // A variable set to an empty string is treated like one that is not set.
    if (variable == environment.end() || variable->second.empty()) {
        return std::nullopt;
    }
    return socketAt(variable->second);
}

std::optional<std::string> onePasswordSocket()
{
    return socketAt(SSHConfigFile::userHome() + onePasswordSocketPath);
}

} // namespace sorvel::ssh::SSHAgentLocator
