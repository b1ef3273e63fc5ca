// The SMB2 transport over real loopback TCP: NBSS framing in pieces, the frame length bounds, the end
// of the stream, sends after close, the time limits and cancellation, and opening directly.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMB2/SMB2NWTransport.h"
#include "tests/SorvelCore/TestSupport/SMB2Failure.h"

using namespace sorvel::core;
using sorvel::testing::smb2Failure;
using Clock = SMB2NWTransport::Clock;

namespace {

// A one-connection TCP peer on 127.0.0.1 that runs a script against the accepted socket.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::function<void(int)> script)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd >= 0) {
                script(fd);
                ::close(fd);
            }
        });
    }
    ~LoopbackPeer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

void writeAll(int fd, const SMB2Bytes& bytes)
{
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Waits until the client has closed its end.
void drain(int fd)
{
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

std::unique_ptr<SMB2NWTransport> open(std::uint16_t port)
{
    return SMB2NWTransport::openDirect("127.0.0.1", port, 5).transport;
}

SMB2Bytes frameHeader(std::uint8_t type, std::uint32_t length)
{
    return {type, static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length)};
}


} // namespace

TEST(SMB2Transport, FrameArrivingInPiecesIsReturnedWhole)
{
    SMB2Bytes payload(70);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i);
    }
    SMB2Bytes wire = frameHeader(0, 70);
    appendBytes(wire, payload);
    LoopbackPeer peer([&](int fd) {
        const std::size_t pieces[] = {1, 3, 70};
        std::size_t at = 0;
        for (std::size_t piece : pieces) {
            writeAll(fd, SMB2Bytes(wire.begin() + static_cast<std::ptrdiff_t>(at), wire.begin() + static_cast<std::ptrdiff_t>(at + piece)));
            at += piece;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let each piece arrive on its own
        }
        drain(fd);
    });
    auto transport = open(peer.port());
    EXPECT_EQ(transport->receiveFrame(), payload);
    EXPECT_EQ(transport->bufferedBytes(), 0u);
    const auto reached = transport->resolvedHostPort();
    ASSERT_TRUE(reached);
    EXPECT_EQ(reached->host, "127.0.0.1");
    EXPECT_EQ(reached->port, peer.port());
    transport->close();
}

TEST(SMB2Transport, FrameLengthBounds)
{
    struct Case {
        SMB2Bytes header;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {frameHeader(0, 63), "protocolError(Invalid NBSS frame length: 63)"},
        {frameHeader(0x85, 0), "protocolError(Invalid NBSS frame length: 0)"},
        {frameHeader(0, 1'048'577), "protocolError(Invalid NBSS frame length: 1048577)"},
        {frameHeader(0, 0xFFFFFF), "protocolError(Invalid NBSS frame length: 16777215)"},
    };
    for (const auto& c : cases) {
        LoopbackPeer peer([&](int fd) {
            writeAll(fd, c.header);
            drain(fd);
        });
        auto transport = open(peer.port());
        EXPECT_EQ(smb2Failure([&] { transport->receiveFrame(); }), c.expected);
        transport->close();
    }
    // 64 bytes and exactly 1 MiB are read.
    for (std::uint32_t length : {64u, 1'048'576u}) {
        LoopbackPeer peer([&](int fd) {
            SMB2Bytes wire = frameHeader(0, length);
            wire.resize(4 + length, 0xAB);
            writeAll(fd, wire);
            drain(fd);
        });
        auto transport = open(peer.port());
        EXPECT_EQ(transport->receiveFrame().size(), length);
        transport->close();
    }
}

TEST(SMB2Transport, EndOfStreamAndClosedTransport)
{
    LoopbackPeer peer([](int fd) { writeAll(fd, {0, 0}); });
    auto transport = open(peer.port());
    EXPECT_EQ(smb2Failure([&] { transport->receiveFrame(); }), "connectionFailed(EOF)");
    transport->close();
    transport->close();
    EXPECT_TRUE(transport->isClosed());
    EXPECT_EQ(smb2Failure([&] { transport->send(SMB2Bytes(4, 0)); }), "connectionFailed(closed)");
    EXPECT_EQ(smb2Failure([&] { transport->receiveFrame(); }), "connectionFailed(closed)");
}

TEST(SMB2Transport, SilentPeerEndsAtTheLimit)
{
    LoopbackPeer peer([](int fd) { drain(fd); });
    auto transport = open(peer.port());
    EXPECT_EQ(smb2Failure([&] { transport->receiveFrame(Clock::now() + std::chrono::milliseconds(200)); }),
              "connectionFailed(receive timeout)");
    transport->close();
}

// A peer that reads nothing fills the socket buffers; the send ends at its limit.
TEST(SMB2Transport, SendToAPeerThatReadsNothingEndsAtTheLimit)
{
    std::atomic<bool> done{false};
    LoopbackPeer peer([&](int) {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto transport = open(peer.port());
    EXPECT_EQ(smb2Failure([&] { transport->send(SMB2Bytes(64 << 20, 0), Clock::now() + std::chrono::milliseconds(300)); }),
              "connectionFailed(send timeout)");
    done = true;
    transport->close();
}

// A cancellation of the waiting task ends its wait at once and leaves the connection open: a frame the
// peer sends later is still read by a wait outside the cancellation, and then the peer's end of the
// connection, once this side has ended its own, is seen.
TEST(SMB2Transport, CancellationEndsTheWaitAndKeepsTheConnection)
{
    std::atomic<bool> cancelled{false};
    LoopbackPeer peer([&](int fd) {
        while (!cancelled.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SMB2Bytes frame = frameHeader(0, 64);
        frame.resize(frame.size() + 64, 0x5A);
        writeAll(fd, frame);
        drain(fd);
    });
    auto transport = open(peer.port());
    auto task = sorvel::spawn([&] {
        try {
            transport->receiveFrame();
        } catch (const sorvel::CancellationError&) {
            return std::string("cancelled");
        } catch (const SMB2Error& error) {
            return std::string(error.what());
        }
        return std::string("returned");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    task.cancel();
    EXPECT_EQ(task.get(), "cancelled");
    EXPECT_FALSE(transport->isClosed());
    cancelled.store(true);
    EXPECT_EQ(transport->receiveFrame(Clock::now() + std::chrono::seconds(10)).size(), 64u);
    EXPECT_FALSE(transport->peerEnded());
    EXPECT_TRUE(transport->awaitPeerEnd(Clock::now() + std::chrono::seconds(10)));
    EXPECT_TRUE(transport->peerEnded());
    transport->close();
}

TEST(SMB2Transport, OpeningDirectly)
{
    EXPECT_EQ(smb2Failure([] { SMB2NWTransport::openDirect("127.0.0.1", 0, 1); }), "connectionFailed(Invalid port 0)");

    // Without a wired interface the first attempt fails at once and the second one connects.
    LoopbackPeer peer([](int fd) { drain(fd); });
    auto direct = SMB2NWTransport::openDirect("127.0.0.1", peer.port(), 3);
    ASSERT_EQ(direct.attempts.size(), 2u);
    EXPECT_EQ(direct.attempts[0], SMB2NWTransport::InterfaceType::wiredEthernet);
    EXPECT_EQ(direct.attempts[1], std::nullopt);
    direct.transport->close();

    // A closed port fails with the system's reason; a name that does not resolve with the resolver's.
    const std::uint16_t closedPort = [] {
        LoopbackPeer gone([](int) {});
        return gone.port();
    }();
    EXPECT_NE(smb2Failure([&] { SMB2NWTransport::openDirect("127.0.0.1", closedPort, 1); }).find("connectionFailed("),
              std::string::npos);
}
