// A program whose end is held by a thread that will not end: it changes a setting just before main
// returns, with nothing written out yet (no event loop has run), and then ends the way a program with
// a stuck thread ends, without destroying its statics. The setting must be on disk all the same.
//
// Usage: held_end_driver KEY VALUE   (the store is $XDG_CONFIG_HOME/Sorvel/Sorvel.conf)
#include <unistd.h>

#include <chrono>
#include <string>

#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Settings/Settings.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    sorvel::SettingsStore::standard().set(argv[1], std::string(argv[2]));
    (void)sorvel::ProcessThreads::launch(sorvel::ProcessThreads::Stage::connections, "SorvelTest.held", [] {
        for (;;) {
            ::pause();
        }
    });
    return sorvel::ProcessThreads::finish(0, false, std::chrono::milliseconds(300));
}
