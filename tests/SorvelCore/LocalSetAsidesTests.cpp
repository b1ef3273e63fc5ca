// The listing of the hidden items a cut-short copy or replacement leaves beside their places, which the
// window offers to restore or remove: our exact names only, nothing removed by looking.
#include <cctype>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/StaleSetAsides.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

TEST(StaleSetAsides, ListsOurHiddenNamesOnly)
{
    ScratchDir dir;
    using Kind = StaleSetAsides::Entry::Kind;
    const auto part = platform::workingName(platform::WorkingKind::part);
    const auto replaced = platform::workingName(platform::WorkingKind::replaced);
    writeFile(dir / part, "the first part of a file");
    ::mkdir((dir / replaced).c_str(), 0755);
    std::string lower = part;
    for (auto& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A batch rename's parked item is the rename journal's to bring back, not the listing's.
    for (const std::string& other : {std::string("notes.txt"), std::string(".sorvel-part-notes"), lower,
                                     replaced + "x", std::string(".sorvel-replace-"),
                                     platform::workingName(platform::WorkingKind::renamed)}) {
        if (other != part) {
            writeFile(dir / other, "not ours");
        }
    }

    auto entries = StaleSetAsides::list(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, part);
    EXPECT_EQ(entries[0].kind, Kind::partialCopy);
    EXPECT_EQ(entries[0].location, FileLocation::local(dir / part));
    EXPECT_FALSE(entries[0].isFolder);
    EXPECT_EQ(entries[0].size, 24);
    EXPECT_EQ(entries[1].name, replaced);
    EXPECT_EQ(entries[1].kind, Kind::replacedItem);
    EXPECT_TRUE(entries[1].isFolder);
    EXPECT_EQ(StaleSetAsides::list(dir.path()), entries) << "listing removes nothing";

    EXPECT_THROW(StaleSetAsides::list(dir / "missing"), SorvelError);
}
