// The listing of the hidden items a cut-short copy or replacement leaves beside their places, which the
// window offers to restore or remove: our exact names only, nothing removed by looking.
#include <cctype>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/SetAsideNames.h"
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

// The names replaced items had, noted as a replacement keeps them under hidden names: what one run
// notes the next reads (a server's item and a name that is not UTF-8 among them), a file that cannot be
// read, or that would hand out a name that is not one, is read as holding nothing and kept aside whole
// while the next note starts a new file, and the store keeps
// its bound with the newest notes.
TEST(SetAsideNames, WhatOneRunNotesTheNextReadsAndNothingElse)
{
    ScratchDir dir("/dev/shm");
    const auto file = dir / "set-aside-names.json";
    const auto localKept = FileLocation::local("/home/ann/.sorvel-replace-1");
    const auto serverKept = FileLocation::remote(QUuid::createUuid(), "/srv/.sorvel-old-2");
    const std::string odd = std::string("r\xff") + "port.txt";
    {
        SetAsideNames store(file);
        store.note(localKept, odd);
        store.note(serverKept, "proj");
        store.note(FileLocation::local("/home/ann/.sorvel-replace-3"), "gone");
        store.forget(FileLocation::local("/home/ann/.sorvel-replace-3"));
    }
    SetAsideNames next(file);
    EXPECT_EQ(next.nameOf(localKept), odd);
    EXPECT_EQ(next.nameOf(serverKept), "proj");
    EXPECT_EQ(next.nameOf(FileLocation::local("/home/ann/.sorvel-replace-3")), std::nullopt);
    EXPECT_EQ(next.nameOf(FileLocation::remote(QUuid::createUuid(), "/srv/.sorvel-old-2")), std::nullopt);

    const auto item = [](const std::string& name) {
        return "{\"version\":1,\"items\":[{\"location\":{\"local\":{\"path\":\"/a/.sorvel-replace-1\"}},"
               "\"name\":" +
               name + "}]}";
    };
    for (const auto& bytes :
         {std::string("{\"version\":1,\"items\":[{\"location\""), std::string("{\"version\":2,\"items\":[]}"),
          item("\"../escape\""), item("\"a/b\""), item("\"\""), item("5"),
          std::string(SetAsideNames::maxFileBytes + 1, ' ')}) {
        SCOPED_TRACE(bytes.substr(0, 80));
        writeFile(file, bytes);
        SetAsideNames store(file);
        EXPECT_EQ(store.nameOf(FileLocation::local("/a/.sorvel-replace-1")), std::nullopt);
        // Kept aside whole, never written over: the next note starts a new file.
        store.note(FileLocation::local("/a/.sorvel-replace-9"), "new.txt");
        EXPECT_EQ(SetAsideNames(file).nameOf(FileLocation::local("/a/.sorvel-replace-9")), "new.txt");
        EXPECT_EQ(keptAside(file), std::vector<std::string>{bytes});
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().filename().string().starts_with("set-aside-names.json.unreadable-")) {
                std::filesystem::remove(entry.path());
            }
        }
    }
    writeFile(file, item("\"kept.txt\""));
    EXPECT_EQ(SetAsideNames(file).nameOf(FileLocation::local("/a/.sorvel-replace-1")), "kept.txt");

    SetAsideNames full(dir / "full.json");
    for (std::size_t i = 0; i < SetAsideNames::maxItems + 5; ++i) {
        full.note(FileLocation::local("/a/" + std::to_string(i)), "n" + std::to_string(i));
    }
    SetAsideNames reread(dir / "full.json");
    EXPECT_EQ(reread.nameOf(FileLocation::local("/a/4")), std::nullopt);
    EXPECT_EQ(reread.nameOf(FileLocation::local("/a/5")), "n5");
    EXPECT_EQ(reread.nameOf(FileLocation::local("/a/" + std::to_string(SetAsideNames::maxItems + 4))),
              "n" + std::to_string(SetAsideNames::maxItems + 4));
}
