// Where the tests' own Unix sockets live (a session bus, an ssh-agent): in /tmp whatever TMPDIR is, since
// a long TMPDIR, nested once more for each test program, would make a socket's path longer than the 108
// bytes a Unix socket's name may have.
#pragma once

namespace sorvel::testing {

inline constexpr const char* shortSocketFolder = "/tmp";
inline constexpr const char* shortBusAddress = "unix:tmpdir=/tmp";

} // namespace sorvel::testing
