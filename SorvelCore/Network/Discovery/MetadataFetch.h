// The HTTP POST of a WS-Transfer Get to a device found by WS-Discovery: http and https only, the
// server's certificate verified, no redirect followed, no proxy, a time limit and a cap on the reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::core::MetadataFetch {

// The reply's body whatever its status; none when the request failed, timed out, the reply was longer
// than maxBytes or the current task was cancelled. Blocking.
std::optional<Bytes> post(const std::string& url, const Bytes& body, const std::string& userAgent,
                          std::chrono::milliseconds timeout, std::size_t maxBytes);

} // namespace sorvel::core::MetadataFetch
