// Small helpers shared by the SorvelSSH tests.
#pragma once

#include <cctype>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Types/HostKeyStatus.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {
inline void PrintTo(const SSHError& error, std::ostream* os)
{
    *os << "SSHError(" << static_cast<int>(error.kind()) << ", \"" << error.what() << "\")";
}
// Every test file that compares statuses must see this one printer (one template instance per program).
inline void PrintTo(const HostKeyStatus& status, std::ostream* os)
{
    const char* names[] = {"changed", "known", "unknown"};
    *os << names[static_cast<int>(status.kind)] << "(";
    for (std::size_t i = 0; i < status.previous.size(); ++i) {
        *os << (i > 0 ? ", " : "") << status.previous[i].algorithm;
    }
    *os << ")";
}
} // namespace sorvel::ssh

namespace sorvel::ssh::test {

// Hex text (spaces and line breaks ignored) to bytes.
inline Bytes hex(std::string_view text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (v < 0 || v > 15) {
            throw std::invalid_argument("not hex");
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd hex");
    }
    return out;
}

inline std::string toHex(ByteView bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline Bytes repeated(std::uint8_t value, std::size_t count)
{
    return Bytes(count, value);
}

// The SSHError that `body` throws; a test failure when it throws nothing or something else.
inline SSHError thrownSSHError(const std::function<void()>& body)
{
    try {
        body();
    } catch (const SSHError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another exception: " << other.what();
        return SSHError::protocolError("<another exception>");
    }
    ADD_FAILURE() << "threw nothing";
    return SSHError::protocolError("<nothing thrown>");
}

} // namespace sorvel::ssh::test

#define EXPECT_PROTOCOL_ERROR(statement, text)                                                               \
    EXPECT_EQ(::sorvel::ssh::test::thrownSSHError([&] { (void)(statement); }),                               \
              ::sorvel::ssh::SSHError::protocolError(text))
