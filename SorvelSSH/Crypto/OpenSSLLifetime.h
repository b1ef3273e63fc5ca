// OpenSSL's global state lives as long as the process. By default OpenSSL frees it from an exit
// handler, while a thread that ends hands back its per-thread state (random generators, error queue)
// to the same lists without a lock. A connection's threads are joined at the end of main, but a process
// may end through exit() elsewhere (a child process, a fatal error) with one still running: choosing
// no exit-time clean-up before any other OpenSSL call keeps that from corrupting the heap; the system
// takes the memory back with the process.
#pragma once

namespace sorvel::ssh {

// Idempotent and safe from any thread. It also runs while the program loads, before anything else
// can touch OpenSSL, wherever this library's threads are linked in: the choice only counts when it
// comes first.
void keepOpenSSLUntilExit() noexcept;

} // namespace sorvel::ssh
