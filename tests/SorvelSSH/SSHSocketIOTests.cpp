// The socket under an SSH connection, against plain loopback sockets on the other end: TCP and
// Unix-domain connects and their errors, the address race, ordered delivery through the reader and
// writer threads, the reader's pause at 8 MiB, orderly close and failures of either direction, and the
// hand-over of the reader's chunks to a consumer on its own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Transport/TCPConnect.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh {
namespace {

using namespace std::chrono_literals;

// A waiting bound for the tests' own polling, never a timing assertion.
constexpr auto patience = 30s;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// A listening loopback TCP socket on a free port.
class Listener {
public:
    explicit Listener(int family = AF_INET, int backlog = 16) : family_(family)
    {
        fd_.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (family == AF_INET6) {
            int one = 1;
            ::setsockopt(fd_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (::listen(fd_.get(), backlog) != 0) {
            throw std::runtime_error("listen failed");
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }

    int port() const { return port_; }
    Descriptor accept() const { return Descriptor(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

    TCPConnect::Address address() const
    {
        TCPConnect::Address out;
        out.family = family_;
        out.protocol = IPPROTO_TCP;
        if (family_ == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&out.storage);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            a->sin6_port = htons(static_cast<std::uint16_t>(port_));
            out.length = sizeof(sockaddr_in6);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&out.storage);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a->sin_port = htons(static_cast<std::uint16_t>(port_));
            out.length = sizeof(sockaddr_in);
        }
        return out;
    }

private:
    int family_;
    Descriptor fd_;
    int port_ = 0;
};

// A loopback address that takes a connection attempt and never answers it: a listener whose
// one-place accept queue is already full, so the kernel drops further handshakes.
class Blackhole {
public:
    Blackhole() : listener_(AF_INET, 0)
    {
        filler_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        auto address = listener_.address();
        ::connect(filler_.get(), reinterpret_cast<sockaddr*>(&address.storage), address.length);
        pollfd p{filler_.get(), POLLOUT, 0};
        ::poll(&p, 1, 10'000);
    }
    TCPConnect::Address address() const { return listener_.address(); }

private:
    Listener listener_;
    Descriptor filler_;
};

// A free loopback port with nothing listening on it.
int refusingPort()
{
    Listener listener;
    return listener.port();
}

TCPConnect::Address refusingAddress()
{
    Listener listener;
    return listener.address(); // closed when the listener goes
}

void writeAll(int fd, ByteView data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("peer write failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

Bytes readExactly(int fd, std::size_t count)
{
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::recv(fd, out.data() + done, count - done, 0);
        if (n <= 0) {
            out.resize(done);
            return out;
        }
        done += static_cast<std::size_t>(n);
    }
    return out;
}

Bytes readToEnd(int fd)
{
    Bytes out;
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

Bytes receiveExactly(SocketIO& socket, std::size_t count)
{
    Bytes out;
    while (out.size() < count) {
        auto piece = socket.receive();
        if (!piece) {
            break;
        }
        out.insert(out.end(), piece->begin(), piece->end());
    }
    return out;
}

Bytes pattern(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(random());
    }
    return out;
}

// A connected SocketIO over a socket pair, with the other end for the test. The tests name its members
// as references rather than by a structured binding, which their lambdas could not capture.
struct Pair {
    std::shared_ptr<SocketIO> socket;
    Descriptor peer;
};

Pair socketPair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    return {SocketIO::adopt(fds[0], "pair"), Descriptor(fds[1])};
}

template <typename Predicate> bool eventually(Predicate predicate)
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SSHSocketIO, ConnectsOverTCPToEveryFormOfLoopbackAddress)
{
    struct Case {
        const char* host;
        int family;
        const char* peerPrefix;
    };
    for (const auto& c : {Case{"127.0.0.1", AF_INET, "127.0.0.1:"}, Case{"localhost", AF_INET, "127.0.0.1:"},
                          Case{"[::1]", AF_INET6, "[::1]:"}, Case{"::1", AF_INET6, "[::1]:"}}) {
        SCOPED_TRACE(c.host);
        Listener listener(c.family);
        auto socket = SocketIO::connectTCP(c.host, listener.port(), 10);
        EXPECT_EQ(socket->peerDescription(), c.peerPrefix + std::to_string(listener.port()));
        auto peer = listener.accept();
        socket->start();
        socket->send(toBytes("client hello"));
        EXPECT_EQ(readExactly(peer.get(), 12), toBytes("client hello"));
        writeAll(peer.get(), toBytes("server hello"));
        EXPECT_EQ(receiveExactly(*socket, 12), toBytes("server hello"));
        socket->close();
        EXPECT_EQ(readToEnd(peer.get()), Bytes{});
    }
}

TEST(SSHSocketIO, TCPConnectErrors)
{
    Listener listener;
    for (double timeout : {0.0, -1.0}) {
        EXPECT_EQ(test::thrownSSHError([&] { SocketIO::connectTCP("127.0.0.1", listener.port(), timeout); }),
                  SSHError::timeout());
    }
    auto refused = test::thrownSSHError([&] { SocketIO::connectTCP("127.0.0.1", refusingPort(), 10); });
    EXPECT_EQ(refused.kind(), SSHError::Kind::unreachable);
    EXPECT_EQ(refused.code(), ECONNREFUSED);
    EXPECT_EQ(refused.detail(), POSIXText::message(ECONNREFUSED));
}

TEST(SSHSocketIO, AnAddressThatNeverAnswersDoesNotUseUpTheTimeLimit)
{
    Blackhole silent;
    Listener live;
    auto deadline = TCPConnect::Clock::now() + 20s;
    auto connected = TCPConnect::connectFirst({silent.address(), live.address()}, deadline);
    Descriptor fd(connected.fd);
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&connected.address.storage)->sin_port), live.port());
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);

    // A refusal hands over to the next address at once; the last refusal is the error.
    auto second = TCPConnect::connectFirst({refusingAddress(), live.address()}, deadline);
    Descriptor fd2(second.fd);
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&second.address.storage)->sin_port), live.port());
    auto error = test::thrownSSHError([&] { TCPConnect::connectFirst({refusingAddress(), refusingAddress()}, deadline); });
    EXPECT_EQ(error.kind(), SSHError::Kind::unreachable);
    EXPECT_EQ(error.code(), ECONNREFUSED);

    // Only silent addresses: the deadline decides.
    EXPECT_EQ(test::thrownSSHError([&] {
                  TCPConnect::connectFirst({silent.address()}, TCPConnect::Clock::now() + 300ms);
              }),
              SSHError::timeout());
    EXPECT_EQ(test::thrownSSHError([&] { TCPConnect::connectFirst({}, deadline); }), SSHError::timeout());
}

TEST(SSHSocketIO, UnixSocketPathsUpToLinuxsLimitConnect)
{
    sorvel::testing::ScratchDir dir;
    std::string base = dir.path() + "/";
    ASSERT_LT(base.size(), 100u);
    std::string path = base + std::string(SocketIO::maxUnixPathBytes - base.size(), 's');
    ASSERT_EQ(path.size(), 107u);
    Descriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(server.get(), 4), 0);

    auto socket = SocketIO::connectUnix(path);
    EXPECT_EQ(socket->peerDescription(), path);
    Descriptor peer(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
    socket->start();
    socket->send(toBytes("agent request"));
    EXPECT_EQ(readExactly(peer.get(), 13), toBytes("agent request"));

    EXPECT_EQ(test::thrownSSHError([&] { SocketIO::connectUnix(path + "x"); }),
              SSHError::connectionFailed("socket path too long"));
    auto missing = test::thrownSSHError([&] { SocketIO::connectUnix(base + "missing"); });
    EXPECT_EQ(missing.kind(), SSHError::Kind::unreachable);
    EXPECT_EQ(missing.code(), ENOENT);
}

TEST(SSHSocketIO, ManyBuffersArriveWholeAndInOrderThroughGatherWrites)
{
    auto made = socketPair();
    auto& socket = made.socket;
    auto& peer = made.peer;
    socket->start();
    std::mt19937 random(7);
    Bytes expected;
    // More buffers than one gather write takes, of mixed sizes (empty ones among them), sent while
    // the peer is not reading, so that writes end part-way through buffers.
    for (int i = 0; i < 500; ++i) {
        std::size_t size = i % 50 == 0 ? 0 : random() % 40000;
        Bytes piece = pattern(size, static_cast<std::uint32_t>(i));
        expected.insert(expected.end(), piece.begin(), piece.end());
        socket->send(std::move(piece));
    }
    EXPECT_GT(socket->outBytes(), 0u);
    EXPECT_EQ(readExactly(peer.get(), expected.size()), expected);
    socket->waitForDrain(1);
    EXPECT_EQ(socket->outBytes(), 0u);
    socket->close();
}

// A send made while the writer sleeps writes from the sending thread; sends made meanwhile queue behind
// it, and what the socket did not take goes first. Pieces from several threads at once each arrive whole
// and in their thread's order, and a send the socket cannot take at once still arrives whole when a
// close follows it straight away.
TEST(SSHSocketIO, SendsFromAnIdleWritersCallersKeepTheirOrderAndSurviveAnImmediateClose)
{
    auto [socket, peer] = socketPair();
    socket->start();
    // One round trip first, so that the writer has gone idle.
    socket->send(toBytes("ping"));
    ASSERT_EQ(readExactly(peer.get(), 4), toBytes("ping"));

    constexpr int threads = 4;
    constexpr int piecesEach = 60;
    constexpr std::size_t pieceBytes = 100000;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&socket, t] {
            for (int i = 0; i < piecesEach; ++i) {
                Bytes piece(pieceBytes, static_cast<std::uint8_t>(t));
                piece[1] = static_cast<std::uint8_t>(i & 0xff);
                piece[2] = static_cast<std::uint8_t>(i >> 8);
                socket->send(std::move(piece));
            }
        });
    }
    Bytes arrived = readExactly(peer.get(), threads * piecesEach * pieceBytes);
    for (auto& sender : senders) {
        sender.join();
    }
    std::vector<int> next(threads, 0);
    bool whole = true;
    for (std::size_t at = 0; at < arrived.size() && whole; at += pieceBytes) {
        const int t = arrived[at];
        whole = t < threads && arrived[at + 1] + 256 * arrived[at + 2] == next[t] &&
                std::all_of(arrived.begin() + static_cast<std::ptrdiff_t>(at + 3),
                            arrived.begin() + static_cast<std::ptrdiff_t>(at + pieceBytes),
                            [t](std::uint8_t b) { return b == t; });
        if (whole) {
            ++next[t];
        }
    }
    EXPECT_TRUE(whole);
    EXPECT_EQ(next, std::vector<int>(threads, piecesEach));

    // More than the socket's buffers take at once, then a close at once: the rest is still written.
    socket->waitForDrain(1);
    Bytes payload = pattern(16 * 1024 * 1024, 21);
    socket->send(payload);
    socket->close();
    EXPECT_TRUE(readToEnd(peer.get()) == payload);
}

TEST(SSHSocketIO, TheReaderPausesAtEightMebibytesUnreadAndResumesWhenTaken)
{
    auto made = socketPair();
    auto& socket = made.socket;
    auto& peer = made.peer;
    socket->start();
    Bytes payload = pattern(24 * 1024 * 1024, 99);
    std::atomic<bool> written = false;
    std::thread writer([&, fd = peer.get()] {
        writeAll(fd, payload);
        written = true;
    });
    ASSERT_TRUE(eventually([&] { return socket->inBytes() >= SocketIO::readerPauseBytes; }));
    // While nothing is taken the reader stays paused: the queue never grows past one more read.
    for (int i = 0; i < 20; ++i) {
        EXPECT_LT(socket->inBytes(), SocketIO::readerPauseBytes + SocketIO::readBufferBytes);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(written);
    Bytes received = receiveExactly(*socket, payload.size());
    writer.join();
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
    socket->close();
}

TEST(SSHSocketIO, CloseWritesWhatWasQueuedThenEnds)
{
    auto made = socketPair();
    auto& socket = made.socket;
    auto& peer = made.peer;
    socket->start();
    Bytes payload = pattern(4 * 1024 * 1024, 5);
    socket->send(payload);
    socket->close();
    socket->close();
    EXPECT_TRUE(readToEnd(peer.get()) == payload);
    EXPECT_EQ(socket->receive(), std::nullopt);
    socket->send({}); // empty data is no error, even closed
    EXPECT_EQ(test::thrownSSHError([&] { socket->send(toBytes("late")); }),
              SSHError::disconnected("connection closed"));
    socket->waitForDrain(0); // returns at once on a closing socket
}

TEST(SSHSocketIO, APeerThatStopsReadingEndsTheFlushAfterClose)
{
    auto made = socketPair();
    auto& socket = made.socket;
    auto& peer = made.peer;
    socket->start();
    Bytes payload = pattern(32 * 1024 * 1024, 11);
    socket->send(payload);
    socket->close();
    // The peer reads nothing: the writer gives up once its writes make no progress for a while, and
    // what it still held is dropped.
    ASSERT_TRUE(eventually([&] { return socket->outBytes() == 0; }));
    Bytes arrived = readToEnd(peer.get());
    EXPECT_LT(arrived.size(), payload.size());
    EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), payload.begin()));
}

TEST(SSHSocketIO, CloseBeforeStartClosesAtOnceAndStartsNothing)
{
    auto made = socketPair();
    auto& socket = made.socket;
    auto& peer = made.peer;
    socket->send(toBytes("never written"));
    socket->close();
    EXPECT_EQ(readToEnd(peer.get()), Bytes{});
    socket->start();
    EXPECT_EQ(socket->receive(), std::nullopt);
    EXPECT_EQ(test::thrownSSHError([&] { socket->send(toBytes("x")); }), SSHError::disconnected("connection closed"));
}

TEST(SSHSocketIO, CloseWakesAWaitingReceiverWithTheEndOfTheStream)
{
    auto [socket, peer] = socketPair();
    socket->start();
    auto waiting = spawn([socket = socket] { return socket->receive(); });
    std::this_thread::sleep_for(20ms);
    socket->close();
    EXPECT_EQ(waiting.get(), std::nullopt);
}

TEST(SSHSocketIO, QueuedDataComesBeforeTheEndAndBeforeAReadFailure)
{
    {
        auto made = socketPair();
        auto& socket = made.socket;
        auto& peer = made.peer;
        socket->start();
        writeAll(peer.get(), toBytes("last words"));
        peer.reset();
        ASSERT_TRUE(eventually([&] { return socket->inBytes() == 10; }));
        EXPECT_EQ(socket->receive(), toBytes("last words"));
        EXPECT_EQ(socket->receive(), std::nullopt);
        socket->close();
    }
    {
        Listener listener;
        auto socket = SocketIO::connectTCP("127.0.0.1", listener.port(), 10);
        auto peer = listener.accept();
        socket->start();
        writeAll(peer.get(), toBytes("partial"));
        ASSERT_TRUE(eventually([&] { return socket->inBytes() == 7; }));
        linger reset{1, 0}; // close with a reset
        ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        peer.reset();
        EXPECT_EQ(socket->receive(), toBytes("partial"));
        auto error = test::thrownSSHError([&] { socket->receive(); });
        EXPECT_EQ(error.kind(), SSHError::Kind::connectionLost);
        EXPECT_EQ(error.code(), ECONNRESET);
        // The stored failure stays, and sending meets it too.
        EXPECT_EQ(test::thrownSSHError([&] { socket->send(toBytes("x")); }), error);
        socket->close();
    }
}

TEST(SSHSocketIO, AWriteFailureReleasesDrainWaitersAndIsThrownBySend)
{
    // The program ignores SIGPIPE, but the socket must not rely on that: with the default action a
    // write that raised the signal would end this test's process.
    struct DefaultSigpipe {
        DefaultSigpipe() : previous(std::signal(SIGPIPE, SIG_DFL)) {}
        ~DefaultSigpipe() { std::signal(SIGPIPE, previous); }
        void (*previous)(int);
    } sigpipe;
    auto made = socketPair();
    auto& socket = made.socket;
    auto& peer = made.peer;
    socket->start();
    socket->send(pattern(8 * 1024 * 1024, 3));
    auto waiter = spawn([socket = socket] { socket->waitForDrain(1); });
    peer.reset();
    waiter.get();
    ASSERT_TRUE(eventually([&] {
        try {
            socket->send(toBytes("x"));
            return false;
        } catch (const SSHError& error) {
            // A peer that closes with our data unread resets the connection: the failed write sees
            // ECONNRESET or EPIPE depending on whether the reset arrived before it.
            return error.kind() == SSHError::Kind::connectionLost &&
                   (error.code() == EPIPE || error.code() == ECONNRESET);
        }
    }));
    socket->close();
}

TEST(SSHSocketIO, ACancelledReceiveLosesNoData)
{
    auto made = socketPair();
    auto& socket = made.socket;
    auto& peer = made.peer;
    socket->start();
    auto waiting = spawn([socket = socket] { return socket->receive(); });
    std::this_thread::sleep_for(20ms);
    waiting.cancel();
    EXPECT_THROW(waiting.get(), CancellationError);
    writeAll(peer.get(), toBytes("after the cancel"));
    EXPECT_EQ(receiveExactly(*socket, 16), toBytes("after the cancel"));
    socket->close();
}

// How a stream handed to a consumer ends: the peer shuts its side, the peer resets the connection, the
// peer shuts its side before the hand-over, or the socket is closed here.
enum class StreamEnd { peerShuts, peerResets, peerShutsFirst, closedHere };

struct DeliveryCase {
    const char* name;
    // Bytes that arrive before `deliverTo` and after it; above 8 MiB the reader has paused meanwhile.
    std::size_t before;
    std::size_t after;
    StreamEnd end;
};

class SSHSocketIODelivery : public ::testing::TestWithParam<DeliveryCase> {};

// Every byte reaches the consumer once and in order, the queued ones first, the answers it sends from
// the reader thread reach the peer in order, and the end comes once, after the last byte, with the
// failure when there was one.
TEST_P(SSHSocketIODelivery, HandsEveryChunkInOrderThenTheEndOnce)
{
    const auto& c = GetParam();
    Listener listener;
    auto socket = SocketIO::connectTCP("127.0.0.1", listener.port(), 10);
    auto peer = listener.accept();
    socket->start();
    const Bytes payload = pattern(c.before + c.after, 7);
    const bool echoed = c.end != StreamEnd::peerResets;

    std::thread writer([&, fd = peer.get()] { writeAll(fd, ByteView(payload).first(c.before)); });
    ASSERT_TRUE(eventually([&] { return socket->inBytes() >= std::min(c.before, SocketIO::readerPauseBytes); }));
    if (c.end == StreamEnd::peerShutsFirst) {
        writer.join();
        ::shutdown(peer.get(), SHUT_WR);
    }
    Bytes echo;
    std::thread echoReader;
    if (echoed) {
        echoReader = std::thread([&, fd = peer.get()] { echo = readToEnd(fd); });
    }

    std::mutex lock;
    Bytes received;
    int ends = 0;
    std::optional<SSHError> failure;
    bool dataAfterEnd = false;
    SocketIO::Delivery delivery;
    delivery.data = [&](ByteView chunk) {
        {
            std::lock_guard guard(lock);
            dataAfterEnd = dataAfterEnd || ends > 0;
            received.insert(received.end(), chunk.begin(), chunk.end());
        }
        socket->send(Bytes(chunk.begin(), chunk.end()));
    };
    delivery.end = [&](const std::optional<SSHError>& error) {
        {
            std::lock_guard guard(lock);
            ++ends;
            failure = error;
        }
        // As the connection does: it closes the socket, which still writes what was queued.
        socket->close();
    };
    socket->deliverTo(delivery);
    if (writer.joinable()) {
        writer.join();
    }
    if (c.end != StreamEnd::peerShutsFirst) {
        writeAll(peer.get(), ByteView(payload).subspan(c.before));
    }
    auto allReceived = [&] {
        std::lock_guard guard(lock);
        return received.size() == payload.size();
    };
    ASSERT_TRUE(eventually(allReceived));
    switch (c.end) {
    case StreamEnd::peerShuts:
        ::shutdown(peer.get(), SHUT_WR);
        break;
    case StreamEnd::peerResets: {
        linger reset{1, 0};
        ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        peer.reset();
        break;
    }
    case StreamEnd::peerShutsFirst:
        break;
    case StreamEnd::closedHere:
        socket->close();
        break;
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return ends > 0;
    }));
    if (echoReader.joinable()) {
        echoReader.join();
    }
    std::lock_guard guard(lock);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(dataAfterEnd);
    EXPECT_TRUE(received == payload);
    if (echoed) {
        EXPECT_EQ(echo.size(), payload.size());
        EXPECT_TRUE(echo == payload);
    }
    if (c.end == StreamEnd::peerResets) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind(), SSHError::Kind::connectionLost);
    } else {
        EXPECT_EQ(failure, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SSHSocketIODelivery,
    ::testing::Values(DeliveryCase{"NothingQueued", 0, 100'000, StreamEnd::peerShuts},
                      DeliveryCase{"SomeQueued", 10, 300'000, StreamEnd::peerShuts},
                      DeliveryCase{"QueuedPastThePause", 24 * 1024 * 1024, 1'000, StreamEnd::peerShuts},
                      DeliveryCase{"PeerResets", 10, 300'000, StreamEnd::peerResets},
                      DeliveryCase{"EndedBeforeTheHandOver", 5'000, 0, StreamEnd::peerShutsFirst},
                      DeliveryCase{"ClosedHere", 10, 300'000, StreamEnd::closedHere}),
    [](const auto& info) { return std::string(info.param.name); });

// The consumer takes over while the reader is between two chunks, again and again: a chunk the reader
// read just before the take-over still reaches the consumer, in its place, rather than a queue that
// nobody reads any more.
TEST(SSHSocketIOTakeOver, AConsumerTakingOverWhileChunksArriveLosesNoneOfThem)
{
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Listener listener;
        auto socket = SocketIO::connectTCP("127.0.0.1", listener.port(), 10);
        auto peer = listener.accept();
        socket->start();
        const Bytes payload = pattern(4 * 1024 * 1024, static_cast<std::uint32_t>(round));
        std::thread writer([&, fd = peer.get()] {
            writeAll(fd, payload);
            ::shutdown(fd, SHUT_WR);
        });
        ASSERT_TRUE(eventually([&] { return socket->inBytes() > 0; }));
        std::mutex lock;
        Bytes received;
        bool ended = false;
        SocketIO::Delivery delivery;
        delivery.data = [&](ByteView chunk) {
            std::lock_guard guard(lock);
            received.insert(received.end(), chunk.begin(), chunk.end());
        };
        delivery.end = [&](const std::optional<SSHError>&) {
            std::lock_guard guard(lock);
            ended = true;
        };
        socket->deliverTo(delivery);
        writer.join();
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(lock);
            return ended;
        }));
        socket->close();
        std::lock_guard guard(lock);
        ASSERT_EQ(received.size(), payload.size());
        ASSERT_TRUE(received == payload);
    }
}

} // namespace
} // namespace sorvel::ssh
