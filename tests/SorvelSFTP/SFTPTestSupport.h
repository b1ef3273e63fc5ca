// What the SFTP tests share: waiting for a condition another thread brings about (never a timing
// assertion: the limit only keeps a broken run from hanging), and the text of a caught error.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "SorvelSFTP/Errors/SFTPError.h"

namespace sorvel::sftp::test {

template <typename Predicate> bool waitUntil(Predicate done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The SFTPError a body throws; fails the test when it throws something else or nothing.
template <typename Body> SFTPError sftpErrorOf(Body&& body)
{
    try {
        body();
    } catch (const SFTPError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected an SFTPError, got " << other.what();
        return SFTPError(SFTPStatusCode(0xFFFF), other.what());
    }
    ADD_FAILURE() << "expected an SFTPError, nothing was thrown";
    return SFTPError(SFTPStatusCode(0xFFFF), "nothing thrown");
}

} // namespace sorvel::sftp::test
