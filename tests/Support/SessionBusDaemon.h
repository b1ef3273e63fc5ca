// A session bus of the test process's own (dbus-daemon), a PeerProcess, so it ends with its object and
// with the test process however that ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/ShortSocketPaths.h"

namespace sorvel::testing {

// A session bus on a socket in /tmp, for the test process itself (a command that needs a bus of its own
// runs under tests/peers/session_bus.sh).
class SessionBusDaemon {
public:
    SessionBusDaemon() : log_(folder_ / "dbus-daemon.log")
    {
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                 "--print-address=1",
                                                 std::string("--address=") + shortBusAddress},
                        log_);
        address_ = daemon_->awaitLine(log_, "the test's dbus-daemon",
                                      [](const std::string& line) { return line.rfind("unix:", 0) == 0; });
    }

    const std::string& address() const { return address_; }
    std::string log() const { return readFile(log_); }

private:
    ScratchDir folder_;
    std::string log_;
    std::optional<PeerProcess> daemon_;
    std::string address_;
};

} // namespace sorvel::testing
