// The connect of a TCP socket to the first of a host's addresses that answers, within one deadline.
// Attempts start in the resolver's order, each 250 ms after the one before or at once when the one
// before fails (RFC 8305, section 5), and run side by side, so an address that never answers takes
// only its head start from the others instead of the whole time limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace sorvel::ssh::TCPConnect {

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
    int socketType = SOCK_STREAM;
    int protocol = 0;
};

// A connected, blocking socket and the address it reached.
struct Connected {
    int fd = -1;
    Address address;
};

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds attemptDelay{250};

// The addresses of a host name or numeric address, for stream sockets over TCP. Throws
// SSHError::hostNotFound with the resolver's text.
std::vector<Address> resolve(const std::string& host, int port);

// Connects to the first address that accepts. Throws SSHError::timeout when the deadline passes first,
// and otherwise, when every address failed, the last failure: connectionFailed (socket creation) or
// unreachable with the errno.
Connected connectFirst(const std::vector<Address>& addresses, Clock::time_point deadline,
                       std::chrono::milliseconds delay = attemptDelay);

// The numeric host of an address ("127.0.0.1", "::1").
std::string numericHost(const Address& address);

} // namespace sorvel::ssh::TCPConnect
