// Our side of the local benchmarks as a fresh process, as the peer is one: the file operation engine as
// the application builds it runs one copy, move or permanent deletion the way the operation centre runs
// it, or the holders of a file are found as the write diagnostics window asks. It links only SorvelCore,
// so its start costs what the program's own code costs.
//
//   sorvel-bench-engine copy|move SOURCE FOLDER     prints the items and bytes done
//   sorvel-bench-engine delete PATH                 prints the items deleted
//   sorvel-bench-engine holders FILE                prints each holder's process id, one a line
#include <cstdio>
#include <exception>
#include <string>

#include "SorvelCore/Diagnostics/ProcessInspector.h"
#include "bench/Support/EngineRun.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    using namespace sorvel;
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if ((mode == "copy" || mode == "move") && argc == 4) {
            auto kind = mode == "copy" ? core::FileOperationKind::copy : core::FileOperationKind::move;
            auto result = bench::transfer(kind, {argv[2]}, argv[3]);
            std::printf("%lld items, %lld bytes\n", static_cast<long long>(result.items),
                        static_cast<long long>(result.bytes));
            return 0;
        }
        if (mode == "delete" && argc == 3) {
            auto result = bench::deletePermanently({argv[2]});
            std::printf("%lld items\n", static_cast<long long>(result.items));
            return 0;
        }
        if (mode == "holders" && argc == 3) {
            std::string out;
            for (const auto& process : core::ProcessInspector::scan(argv[2], false, false).processes) {
                out += std::to_string(process.pid) + "\n";
            }
            std::fwrite(out.data(), 1, out.size(), stdout);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", mode.c_str(), error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s copy|move SOURCE FOLDER | delete PATH | holders FILE\n", argv[0]);
    return 2;
}
