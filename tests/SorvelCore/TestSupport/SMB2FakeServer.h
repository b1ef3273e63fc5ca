// The scripted SMB2 server of tests/peers/smb2_fake_server.py, started on a free loopback port, with
// the requests it logged; or, with its script named, the reply rewriter of
// tests/peers/smb2_reply_rewriter.py in front of a real server, with the rewrites it logged.
#pragma once

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelCore/Network/SMBMountInfo.h"
#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

class SMB2FakeServer {
public:
    explicit SMB2FakeServer(std::vector<std::string> options, const std::string& script = "smb2_fake_server.py")
    {
        std::vector<std::string> argv = {"python3", std::string(SORVEL_PEERS_DIR) + "/" + script, "--log",
                                         dir_ / "requests.jsonl"};
        argv.insert(argv.end(), options.begin(), options.end());
        process_ = std::make_unique<PeerProcess>(argv, dir_ / "server.out");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = readFile(dir_ / "server.out");
            if (out.find('\n') != std::string::npos) {
                port_ = static_cast<std::uint16_t>(std::stoi(out));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << script << " did not start: " << readFile(dir_ / "server.out");
    }

    std::uint16_t port() const { return port_; }

    core::SMBMountInfo mount(bool withUser = false) const
    {
        core::SMBMountInfo info;
        info.mountPoint = "/mnt/share";
        info.host = "127.0.0.1";
        info.port = port_;
        info.share = "share";
        if (withUser) {
            info.username = "alice";
        }
        return info;
    }

    // Waits until the server has received a first request.
    void awaitRequest() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (readFile(dir_ / "requests.jsonl").find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The requests the server received, once it has ended: it ends by itself when the client's
    // connection closes, after it has logged the last request.
    std::vector<nlohmann::json> requests()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (process_ && process_->running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        process_.reset();
        return lines();
    }

    // The requests logged so far, while the server runs.
    std::vector<nlohmann::json> lines() const
    {
        std::vector<nlohmann::json> out;
        std::istringstream stream(readFile(dir_ / "requests.jsonl"));
        std::string line;
        while (std::getline(stream, line)) {
            out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }

private:
    ScratchDir dir_;
    std::unique_ptr<PeerProcess> process_;
    std::uint16_t port_ = 0;
};

} // namespace sorvel::testing
