// sorvel-exchange: the one step of the swap script that puts a new program folder in the old one's
// place, as a process of its own because no tool of the system makes that exchange. The program ships
// it beside its launcher and copies it into each staging root, so that the script never runs a file
// from either of the two folders it swaps, and the script and the helper always come from one version.
//
//   sorvel-exchange STAGED TARGET
//
// Exit status 0: exchanged; exchangeRefusedStatus: the volume has no exchange (nothing changed, the
// script moves the folders one after the other); 1: another failure (nothing changed).
#include <cstdio>
#include <cstring>

#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STAGED TARGET\n", argv[0]);
        return 1;
    }
    const int code = sorvel::platform::exchangeItems(argv[1], argv[2]);
    if (code == 0) {
        return 0;
    }
    std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(code));
    return sorvel::platform::isExchangeRefused(code) ? sorvel::update::UpdateInstaller::exchangeRefusedStatus
                                                     : 1;
}
