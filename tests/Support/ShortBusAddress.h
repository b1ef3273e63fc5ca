// Where a test's own session bus listens: a socket named in /tmp whatever TMPDIR is, since a long TMPDIR
// would make the socket's path longer than a Unix socket's name may be.
#pragma once

namespace sorvel::testing {

inline constexpr const char* shortBusAddress = "unix:tmpdir=/tmp";

} // namespace sorvel::testing
