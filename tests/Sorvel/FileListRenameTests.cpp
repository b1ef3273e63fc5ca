// Inline rename in the file list: how it starts (F2, a click on the one selected name of a list that had
// the keyboard; Return opens), what the field holds and selects, what a commit sends and what the
// file-name check refuses, Tab and Escape, and an edit kept across a reload. Renames go through the real engine, as the pane's do.
#include <sys/stat.h>

#include <QDialog>
#include <QLineEdit>
#include <QStyleHints>

#include "Sorvel/State/Localization.h"
#include "tests/Sorvel/FileListTestSupport.h"

namespace sorvel::testing {
namespace {

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Where the field draws its text: how far it has scrolled the text to the left, in pixels (where it draws
// the first character against where a field of its size draws an empty text), and the room its frame
// and margins leave on the left of an unscrolled text. The field is painted first, which is when it
// places its text.
struct TextPlacement {
    int scrolled;
    int inset;
};
TextPlacement placement(QLineEdit& field)
{
    field.grab();
    const int start = field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() -
                      field.fontMetrics().horizontalAdvance(field.text().left(field.cursorPosition()));
    QLineEdit empty;
    empty.setFont(field.font());
    empty.resize(field.size());
    empty.grab();
    const int inset = empty.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    return {inset - start, inset};
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FileListRenameTest : public FileListTest {
protected:
    void SetUp() override
    {
        makeFolder(dir / "Folder");
        writeText(dir / "archive.TAR.gz", "archive");
        writeText(dir / "notes.txt", "notes");
        writeText(dir / "report.final.pdf", "report");
        showList();
    }
    QLineEdit* field() { return list->renameField(); }
    void press(int key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&table(), static_cast<Qt::Key>(key), modifiers); }
    // Ends the edit with a key in the field; Return's commit arrives on the next turn of the loop.
    void finishWith(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(field(), key, modifiers);
        QCoreApplication::processEvents();
    }
    void startRenaming(const std::string& name)
    {
        selectOnly(name);
        press(Qt::Key_F2);
        ASSERT_NE(field(), nullptr) << name;
    }
};

TEST_F(FileListRenameTest, F2BeginsWithTheBaseNameSelected)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"report.final.pdf", "report.final"},
        {"archive.TAR.gz", "archive.TAR"},
        {"Folder", "Folder"},
    };
    for (const auto& [name, selected] : cases) {
        selectOnly(name);
        press(Qt::Key_F2);
        ASSERT_NE(field(), nullptr) << name;
        EXPECT_EQ(field()->text().toStdString(), name);
        EXPECT_EQ(field()->selectedText().toStdString(), selected);
        EXPECT_EQ(list->renamingLocation(), at(name));
        finishWith(Qt::Key_Escape);
        EXPECT_FALSE(list->renamingLocation());
    }
    auto started = log.withMessage("Inline rename started");
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].params->at("path"), at("report.final.pdf").path());
    EXPECT_TRUE(host->renames.empty()) << "Escape renames nothing";
}

// A new folder's name, in a pane as narrow as one of two in a window of the default width, shows whole
// in its field, from its first character, with all of it selected, in English and in French (whose name
// is longer than the column).
TEST_F(FileListRenameTest, TheNewFoldersFieldShowsItsWholeNameInEitherLanguage)
{
    for (auto language : {"en", "fr"}) {
        SettingsStore::standard().set(SettingsKey::languageOverride, std::string(language));
        app::LanguageOverride::apply(SettingsStore::standard(), {"en"});
        const std::string name = core::FileOperationEngine::defaultFolderName();
        for (const std::string& folder : {name, name + " 2"}) {
            SCOPED_TRACE(language + (": " + folder));
            makeFolder(dir / folder);
            showList();
            window->resize(480, 600);
            list->view()->resize(480, 600);
            ASSERT_TRUE(runEventsUntil([&] { return table().viewport()->width() <= 480; }));
            list->beginRename(at(folder));
            ASSERT_NE(field(), nullptr);
            EXPECT_EQ(field()->selectedText().toStdString(), folder);
            const auto [scrolled, inset] = placement(*field());
            EXPECT_LE(std::abs(scrolled), 1) << "the start of the name is cut by " << scrolled << " px";
            EXPECT_GE(field()->width() - 2 * inset, field()->fontMetrics().horizontalAdvance(field()->text()))
                << "the end of the name is cut";
            finishWith(Qt::Key_Escape);
        }
    }
    SettingsStore::standard().remove(SettingsKey::languageOverride);
    app::LanguageOverride::apply(SettingsStore::standard(), {"en"});
}

TEST_F(FileListRenameTest, F2WithSeveralItemsAsksForTheBatchRenameAndWithNoneDoesNothing)
{
    pane->setSelection({at("notes.txt"), at("report.final.pdf"), at("Folder")});
    press(Qt::Key_F2);
    EXPECT_EQ(host->batchRenames, 1);
    EXPECT_EQ(field(), nullptr);
    pane->setSelection({});
    press(Qt::Key_F2);
    EXPECT_EQ(host->batchRenames, 1);
    EXPECT_EQ(field(), nullptr);
    selectOnly("notes.txt");
    press(Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(field(), nullptr) << "F2 with a modifier renames nothing";
}

TEST_F(FileListRenameTest, ReturnOpensTheSelectionAsADoubleClickDoes)
{
    selectOnly("notes.txt");
    press(Qt::Key_Return);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(field(), nullptr) << "Return renames nothing";
    ASSERT_EQ(host->opened.size(), 2u);
    for (const auto& opened : host->opened) {
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].location, at("notes.txt"));
    }
    pane->setSelection({at("notes.txt"), at("Folder")});
    press(Qt::Key_Return);
    ASSERT_EQ(host->opened.size(), 3u);
    EXPECT_EQ(host->opened[2].size(), 2u);
    EXPECT_EQ(host->batchRenames, 0);
}

TEST_F(FileListRenameTest, CommitsSendChangedNamesThatPassTheCheck)
{
    const std::string tooLong(256, 'x');
    const std::vector<std::pair<std::string, bool>> cases{
        {"report.final.pdf", false},  // unchanged
        {"", false},                  // blank
        {"   ", false},               // blank as the user sees it
        {"a/b.pdf", false},           // a slash
        {".", false},
        {"..", false},
        {tooLong, false},             // over 255 bytes
        {std::string(255, 'y'), true}, // exactly 255 bytes
    };
    for (const auto& [typed, sent] : cases) {
        startRenaming(sent ? "notes.txt" : "report.final.pdf");
        const std::size_t before = host->renames.size();
        field()->setText(QString::fromStdString(typed));
        finishWith(Qt::Key_Return);
        EXPECT_EQ(host->renames.size(), before + (sent ? 1 : 0)) << typed.substr(0, 20);
        if (!sent && typed != "report.final.pdf") {
            // The field stays open with what was typed, and the item keeps its name.
            EXPECT_TRUE(list->renamingLocation()) << typed.substr(0, 20);
            EXPECT_EQ(field()->text().toStdString(), typed);
            finishWith(Qt::Key_Escape);
        }
        EXPECT_FALSE(list->renamingLocation());
        EXPECT_TRUE(exists(dir / "report.final.pdf"));
    }
    EXPECT_TRUE(exists(dir / std::string(255, 'y')));
    EXPECT_EQ(log.withMessage("Inline rename refused").size(), 6u);
}

TEST_F(FileListRenameTest, TheRenameNeverReplacesAndACaseChangeGoesThrough)
{
    startRenaming("report.final.pdf");
    field()->setText("notes.txt");
    finishWith(Qt::Key_Return);
    ASSERT_EQ(host->renames.size(), 1u);
    EXPECT_EQ(host->renames[0].name, "notes.txt");
    ASSERT_EQ(host->renameErrors.size(), 1u) << "the engine refuses to replace notes.txt";
    EXPECT_EQ(readText(dir / "notes.txt"), "notes");
    EXPECT_EQ(readText(dir / "report.final.pdf"), "report");

    startRenaming("report.final.pdf");
    field()->setText("Report.final.pdf");
    finishWith(Qt::Key_Return);
    ASSERT_EQ(host->renames.size(), 2u) << "a change of letter case is a change";
    EXPECT_EQ(host->renameErrors.size(), 1u);
    EXPECT_EQ(readText(dir / "Report.final.pdf"), "report");
    EXPECT_FALSE(exists(dir / "report.final.pdf"));
}

TEST_F(FileListRenameTest, TabCommitsAndMovesToTheNextRow)
{
    host->performRenames = false;
    startRenaming("notes.txt");
    field()->setText("notes2.txt");
    finishWith(Qt::Key_Tab);
    ASSERT_EQ(host->renames.size(), 1u);
    EXPECT_EQ(host->renames[0].item.name, "notes.txt");
    EXPECT_EQ(list->renamingLocation(), at("report.final.pdf"));
    EXPECT_EQ(pane->selection(), app::LocationSet{at("report.final.pdf")});
    finishWith(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(list->renamingLocation(), at("notes.txt"));
    finishWith(Qt::Key_Escape);

    startRenaming("report.final.pdf");
    finishWith(Qt::Key_Tab);
    EXPECT_FALSE(list->renamingLocation()) << "Tab on the last row ends the edit";
    EXPECT_EQ(host->renames.size(), 1u) << "the unchanged name was not sent";
}

TEST_F(FileListRenameTest, AnEditSurvivesAReloadWithItsTextAndSelection)
{
    startRenaming("notes.txt");
    field()->setText("draft-name.txt");
    field()->setSelection(2, 4);
    writeText(dir / "added.txt", "new");
    pane->reload(true);
    ASSERT_TRUE(reloadedWith("added.txt"));
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->text(), "draft-name.txt");
    EXPECT_EQ(field()->selectionStart(), 2);
    EXPECT_EQ(field()->selectedText(), "aft-");
    EXPECT_EQ(list->renamingLocation(), at("notes.txt"));
    EXPECT_EQ(log.withMessage("Inline rename started").size(), 1u);

    // While the name is edited the selection stays on its item.
    pane->setSelection({at("Folder")});
    EXPECT_EQ(pane->selection(), app::LocationSet{at("notes.txt")});

    // A reload that drops the item ends the edit; nothing is renamed.
    ::unlink((dir / "notes.txt").c_str());
    pane->reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return !rowOf("notes.txt").isValid(); }));
    EXPECT_FALSE(list->renamingLocation());
    EXPECT_TRUE(host->renames.empty());
}

TEST_F(FileListRenameTest, AClickOnTheOneSelectedNameRenamesAfterTheDoubleClickInterval)
{
    selectOnly("notes.txt");
    const QPoint name = onName(rowOf("notes.txt"));
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, name);
    EXPECT_TRUE(table().renamePending());
    ASSERT_TRUE(runEventsUntil([&] { return field() != nullptr; }));
    EXPECT_EQ(list->renamingLocation(), at("notes.txt"));
    finishWith(Qt::Key_Escape);

    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const QRect cell = table().visualRect(rowOf("notes.txt"));
    const std::vector<Case> cases{
        {"beside the short name",
         [&] { QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 10, cell.center().y())); }},
        {"with a modifier", [&] { QTest::mouseClick(table().viewport(), Qt::LeftButton, Qt::ShiftModifier, name); }},
        {"a double click", [&] { doubleClick(name); }},
        {"a key during the interval",
         [&] {
             QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, name);
             ASSERT_TRUE(table().renamePending());
             QTest::keyClick(&table(), Qt::Key_Shift);
         }},
        {"on an unselected row",
         [&] { QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, onName(rowOf("report.final.pdf"))); }},
    };
    for (const auto& c : cases) {
        selectOnly("notes.txt");
        table().setFocus();
        c.act();
        EXPECT_FALSE(table().renamePending()) << c.what;
        EXPECT_EQ(field(), nullptr) << c.what;
    }
    pane->setSelection({at("notes.txt"), at("Folder")});
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, name);
    EXPECT_FALSE(table().renamePending()) << "the click chose one of several selected rows";

    // A click that brings the keyboard from elsewhere (the other pane) onto the selected row selects it.
    auto* elsewhere = new QLineEdit(window.get());
    elsewhere->show();
    selectOnly("notes.txt");
    elsewhere->setFocus();
    ASSERT_TRUE(runEventsUntil([&] { return elsewhere->hasFocus(); }));
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, name);
    EXPECT_TRUE(table().hasFocus());
    EXPECT_FALSE(table().renamePending()) << "the list did not have the keyboard before the click";
}

// A question over the window (the Delete key's, here any dialog) is answered and closes: the list has
// the keyboard again, and a click on its selected name only selects; the next one renames.
TEST_F(FileListRenameTest, TheFirstClickAfterADialogClosedDoesNotRename)
{
    selectOnly("notes.txt");
    const QPoint name = onName(rowOf("notes.txt"));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(runEventsUntil([&] {
        return table().hasFocus() && QApplication::activeWindow() == window.get();
    })) << "the list's window active with the list focused";
    {
        QDialog dialog(window.get());
        dialog.setWindowModality(Qt::WindowModal);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == &dialog; }))
            << "the dialog active";
        dialog.reject();
    }
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(runEventsUntil([&] {
        return table().hasFocus() && QApplication::activeWindow() == window.get();
    })) << "the list focused again once the dialog closed";
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, name);
    EXPECT_FALSE(table().renamePending()) << "the first click after the dialog";
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, name);
    EXPECT_TRUE(table().renamePending()) << "a later click on the selected name";
    table().cancelPendingRename();
}

} // namespace
} // namespace sorvel::testing
