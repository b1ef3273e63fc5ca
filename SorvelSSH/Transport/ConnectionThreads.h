// The threads of every connection (its socket's reader and writer, its background tasks), counted for
// the whole process, so that the process's end waits a moment for those that are ending anyway. A
// connection that was just closed still has threads finishing their last steps (freeing buffers,
// dropping the connection's last reference); exit() would otherwise destroy the statics under them.
//
// Each thread is counted from just before it is launched (`willLaunch`, on the launching thread) until
// the very end of its body (`ThreadScope` in the thread, or `notLaunched` when the launch failed).
#pragma once

namespace sorvel::ssh::ConnectionThreads {

// Counts a thread about to be launched; the first call also arranges the wait at exit.
void willLaunch();
// Uncounts a thread that `willLaunch` counted but that could not be started.
void notLaunched();
// Connection threads counted and not yet at the end of their body.
int running();

// Held by a connection thread for its whole body: marks the thread (the exit wait never waits for the
// thread that exits) and uncounts it when the body is done.
class ThreadScope {
public:
    ThreadScope();
    ~ThreadScope();
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;
};

} // namespace sorvel::ssh::ConnectionThreads
