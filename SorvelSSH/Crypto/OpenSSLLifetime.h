// OpenSSL's global state lives as long as the process. By default OpenSSL frees it from an exit
// handler; a connection's detached threads (the packet reader, keepalive, the setup watchdog) may still
// be ending then, and a thread that ends hands back its per-thread state (random generators, error
// queue) while that handler frees the same lists without a lock: a double free or a corrupted heap
// when the process exits. Choosing no exit-time clean-up before any other OpenSSL call closes the race;
// the system takes the memory back with the process.
#pragma once

namespace sorvel::ssh {

// Idempotent and safe from any thread. It also runs while the program loads, before anything else
// can touch OpenSSL, wherever this library's threads are linked in: the choice only counts when it
// comes first.
void keepOpenSSLUntilExit() noexcept;

} // namespace sorvel::ssh
