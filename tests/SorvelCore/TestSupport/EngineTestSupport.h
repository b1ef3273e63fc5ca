// Shared pieces of the engine tests: a temporary tree with small builders (on the temporary folder, or
// on /dev/shm for a second device), the shell tools used as oracles (cp -a, diff -r, find, rsync), and an
// engine over the real local provider and test servers.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "SorvelCore/Engine/FileOperationEngine.h"
#include "tests/SorvelCore/TestSupport/TestFileProvider.h"
#include "tests/SorvelCore/TestSupport/TestTransferService.h"

namespace sorvel::testing {

// Single-quoted for /bin/sh.
inline std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a command line, returning its standard output; the exit status goes to `status`.
inline std::string shell(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("popen failed");
    }
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), n);
    }
    int rc = ::pclose(pipe);
    if (status) {
        *status = rc;
    }
    return output;
}

class EngineTree {
public:
    // `base` is the temporary folder, or "/dev/shm" for a tree on another device (a tmpfs without a Trash).
    explicit EngineTree(const std::string& base = std::filesystem::temp_directory_path().string())
    {
        std::string pattern = base + "/SorvelEngineTest-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/.trash");
    }
    ~EngineTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    EngineTree(const EngineTree&) = delete;
    EngineTree& operator=(const EngineTree&) = delete;

    const std::string& root() const { return root_; }
    std::string operator/(const std::string& relative) const { return root_ + "/" + relative; }
    std::string trash() const { return root_ + "/.trash"; }

    // Creates the file with its parents.
    std::string file(const std::string& relative, const std::string& content = "") const
    {
        auto path = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string folder(const std::string& relative) const
    {
        auto path = *this / relative;
        std::filesystem::create_directories(path);
        return path;
    }
    std::string link(const std::string& relative, const std::string& target) const
    {
        auto path = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::create_symlink(target, path);
        return path;
    }
    // Sets a path's modification time, seconds since the epoch.
    void touch(const std::string& relative, long seconds) const
    {
        shell("touch -h -d @" + std::to_string(seconds) + " " + quoted(*this / relative));
    }
    void copyTree(const std::string& from, const std::string& to) const
    {
        shell("cp -a " + quoted(*this / from) + " " + quoted(*this / to));
    }
    // The output of diff -r; empty when the trees agree.
    std::string diff(const std::string& a, const std::string& b) const
    {
        return shell("diff -r " + quoted(*this / a) + " " + quoted(*this / b) + " 2>&1");
    }
    // The sum of the sizes of the regular files below a path, as find reports them.
    std::int64_t findBytes(const std::string& relative) const
    {
        auto out = shell("find " + quoted(*this / relative) + " -type f -printf '%s\\n'");
        std::int64_t total = 0;
        std::size_t start = 0;
        while (start < out.size()) {
            auto end = out.find('\n', start);
            total += std::stoll(out.substr(start, end - start));
            start = end + 1;
        }
        return total;
    }
    std::int64_t findCount(const std::string& relative) const
    {
        return std::stoll(shell("find " + quoted(*this / relative) + " | wc -l"));
    }
    bool exists(const std::string& relative) const
    {
        return std::filesystem::exists(std::filesystem::symlink_status(*this / relative));
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(*this / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string root_;
};

// Each conflicting entry of the plan gets the same answer.
inline core::FileOperationEngine::Resolutions answeringEvery(const core::OperationPlan& plan,
                                                             ConflictResolution resolution)
{
    core::FileOperationEngine::Resolutions resolutions;
    for (const auto& entry : plan.entries) {
        if (entry.conflict) {
            resolutions[entry.id] = resolution;
        }
    }
    return resolutions;
}

// An engine whose local locations go to `local` (the real local provider, watched, in the tests of
// copies, moves, replacements and undo) and whose servers go to their test providers.
struct TestEngine {
    std::shared_ptr<FileProvider> local;
    std::map<QUuid, std::shared_ptr<TestFileProvider>> servers;
    std::map<QUuid, std::shared_ptr<TestTransferService>> services;

    explicit TestEngine(std::shared_ptr<FileProvider> localProvider) : local(std::move(localProvider)) {}

    void addServer(QUuid id, std::shared_ptr<TestFileProvider> provider)
    {
        servers[id] = provider;
        services[id] = std::make_shared<TestTransferService>(provider);
    }
    // A real server: its provider and transfer service as the program has them (EngineSFTPServer).
    void addServer(QUuid id, std::shared_ptr<FileProvider> provider, std::shared_ptr<RemoteTransferring> transfer)
    {
        realServers[id] = std::move(provider);
        realTransfers[id] = std::move(transfer);
    }
    std::map<QUuid, std::shared_ptr<FileProvider>> realServers;
    std::map<QUuid, std::shared_ptr<RemoteTransferring>> realTransfers;

    core::FileOperationEngine engine(bool forceCopyDeleteMoves = false) const
    {
        auto localProvider = local;
        auto serverMap = servers;
        auto serviceMap = services;
        auto realMap = realServers;
        auto realTransferMap = realTransfers;
        return core::FileOperationEngine(
            [=](const FileLocation& location) -> std::shared_ptr<FileProvider> {
                if (!location.isRemote()) {
                    return localProvider;
                }
                if (auto real = realMap.find(*location.serverID()); real != realMap.end()) {
                    return real->second;
                }
                auto it = serverMap.find(*location.serverID());
                return it == serverMap.end() ? nullptr : it->second;
            },
            [=](const QUuid& id) -> std::shared_ptr<RemoteTransferring> {
                if (auto real = realTransferMap.find(id); real != realTransferMap.end()) {
                    return real->second;
                }
                auto it = serviceMap.find(id);
                return it == serviceMap.end() ? nullptr : it->second;
            },
            forceCopyDeleteMoves);
    }
};

} // namespace sorvel::testing
