// A folder listed through the local provider and sorted as a pane sorts it (folders first, ascending),
// printed one a line as `ls -la` prints it: the listing benchmark's side of a fresh process. It links only what a
// listing needs, so its start costs what the program's own code costs.
//
//   sorvel-bench-list PATH KEY        KEY is a sort key's raw value: "name", "kind", "size", …
#include <cstdio>
#include <exception>
#include <string>

#include "SorvelBase/Model/SortDescriptor.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "bench/Support/LongLines.h"

int main(int argc, char** argv)
{
    using namespace sorvel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH KEY\n", argv[0]);
        return 2;
    }
    auto key = sortKeyFromRaw(argv[2]);
    if (!key) {
        std::fprintf(stderr, "unknown sort key %s\n", argv[2]);
        return 2;
    }
    try {
        auto items = core::LocalFileProvider::shared().list(FileLocation::local(argv[1]), true);
        items = SortDescriptor{*key, true, true}.sort(std::move(items));
        std::string out;
        for (const auto& item : items) {
            bench::appendLongLine(out, item);
            if (out.size() > (1 << 16)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
