// Names that would pass for others: the file list and the pane's title show their directional and
// control characters as placeholders, while the items keep their names byte for byte.
#include "tests/Sorvel/FileListTestSupport.h"

namespace sorvel::testing {
namespace {

TEST_F(FileListTest, NamesWithDirectionalControlsCannotPassForOthersInTheList)
{
    const std::string spoofing = "\u202Egnp.exe";
    const std::string invoice = "invoice \u202Efdp.exe";
    const std::string folder = "d\u2066ir\u200F";
    writeText(dir / spoofing, "x");
    writeText(dir / invoice, "x");
    makeFolder(dir / folder);
    showList();
    auto shown = [&](const std::string& name) { return rowOf(name).data().toString().toStdString(); };
    EXPECT_EQ(shown(spoofing), "\uFFFDgnp.exe");
    EXPECT_EQ(shown(invoice), "invoice \uFFFDfdp.exe");
    EXPECT_EQ(shown(folder), "d\uFFFDir\uFFFD");
    // What operations, the clipboard and drags take is the item behind the row, its name unchanged.
    const FileItem* item = list->rows().item(rowOf(spoofing));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, spoofing);
    EXPECT_EQ(item->location.path(), dir / spoofing);

    auto inside = listedPaneAt(at(folder));
    EXPECT_EQ(inside->title().toStdString(), "d\uFFFDir\uFFFD");
}

} // namespace
} // namespace sorvel::testing
