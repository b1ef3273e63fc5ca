// A second launch of the program as the swap tests need one: a process of its own that settles the
// earlier updates beside a program folder, as every launch does at its start, and prints what it would
// tell ("-" for nothing).
//
// Usage: settle_driver PROGRAM_FOLDER
#include <cstdio>

#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const auto told = sorvel::update::UpdateInstaller::settlePreviousSwap(argv[1]);
    std::printf("%s\n", told ? told->description().c_str() : "-");
    return sorvel::ProcessThreads::finish(0);
}
