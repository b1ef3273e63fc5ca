// The interface in French: the windows are opened over the same folder in English and in French, and
// every text they show is read (labels, buttons, tabs, menus and the context menu, lists with their
// headers, tooltips). A text that reads the same in both languages must be the folder's own data
// (names, paths, numbers) or have a French entry equal to its English text; anything else was never
// translated. Dates, sizes and file kinds follow the interface language too.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include <QAbstractButton>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>

#include "Sorvel/FileList/InfoWindow.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/State/Translations.h"
#include "Sorvel/Transfers/TransferWindowController.h"
#include "SorvelPlatform/Mounts/MountTable.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

// Shown texts by where they show, so that the two languages' texts can be paired.
using Texts = std::map<std::string, QString>;

// Each key is the menu's own key plus the action's position, so the third action of menu0 is
// stored as "menu0/2". Submenus are walked by recursion under their action's key.
void collectMenu(const QMenu& menu, const std::string& where, Texts& texts)
{
    int index = 0;
    for (QAction* action : menu.actions()) {
        // The index advances for separators and hidden actions too. A key therefore names the
        // action's real position, and an action that is hidden in one language does not shift the
        // keys of those after it.
        const std::string at = where + "/" + std::to_string(index++);
        if (!action->isSeparator() && action->isVisible()) {
            texts[at] = action->text();
            // Open With lists the desktop's applications by their own names.
            if (action->menu() != nullptr && action->text() != app::L("Open With")) {
                collectMenu(*action->menu(), at, texts);
            }
        }
    }
}

// Walks a model below one parent and stores each cell under row and column, with its tooltip under
// the same key plus "?". The second column of the first row becomes "/0.1", and the first child of
// that row "/0.0/0.0".
void collectRows(const QAbstractItemModel& model, const QModelIndex& parent, const std::string& where, int depth,
                 Texts& texts)
{
    // Sixty rows per parent are enough to meet the texts and keep a long list from swelling the
    // dump.
    for (int row = 0; row < std::min(model.rowCount(parent), 60); ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            QModelIndex index = model.index(row, column, parent);
            const std::string at = where + "/" + std::to_string(row) + "." + std::to_string(column);
            texts[at] = index.data(Qt::DisplayRole).toString();
            texts[at + "?"] = index.data(Qt::ToolTipRole).toString();
            // Children are looked for under column 0, where Qt models by convention hang them.
            // With depth starting at 0, the walk reads three levels at most, which also bounds it
            // on a model whose tree is very deep.
            if (depth < 2 && column == 0) {
                collectRows(model, index, at, depth + 1, texts);
            }
        }
    }
}

// Reads one widget, then its child widgets, building a path of class names as the key. The suffix
// tells what kind of text it is: "?" for a tooltip, "#title", "#text", "#tab0" and so on. Two runs
// can be paired because the same widget tree gives the same keys.
void collect(QWidget& widget, const std::string& where, Texts& texts)
{
    // A hidden widget ends the walk for its whole subtree, since nothing below it is on screen.
    if (!widget.isVisible()) {
        return;
    }
    texts[where + "?"] = widget.toolTip();
    if (widget.isWindow()) {
        texts[where + "#title"] = widget.windowTitle();
    }
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        texts[where + "#text"] = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        texts[where + "#text"] = button->text();
    } else if (auto* field = qobject_cast<QLineEdit*>(&widget)) {
        texts[where + "#placeholder"] = field->placeholderText();
    } else if (auto* tabs = qobject_cast<QTabBar*>(&widget)) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            texts[where + "#tab" + std::to_string(tab)] = tabs->tabText(tab);
            texts[where + "#tab" + std::to_string(tab) + "?"] = tabs->tabToolTip(tab);
        }
    } else if (auto* header = qobject_cast<QHeaderView*>(&widget); header != nullptr && header->model() != nullptr) {
        for (int section = 0; section < header->count(); ++section) {
            texts[where + "#section" + std::to_string(section)] =
                header->model()->headerData(section, header->orientation()).toString();
        }
    } else if (auto* view = qobject_cast<QAbstractItemView*>(&widget); view != nullptr && view->model() != nullptr) {
        // Starts at the view's root index rather than the model's root, so that what is read is
        // the part of the model this view displays.
        collectRows(*view->model(), view->rootIndex(), where + "#rows", 0, texts);
    }
    int index = 0;
    for (QAction* action : widget.actions()) {
        // The index is raised in the second statement, so an action's text and its tooltip share
        // one number.
        texts[where + "#action" + std::to_string(index)] = action->text();
        texts[where + "#action" + std::to_string(index++) + "?"] = action->toolTip();
    }
    std::map<std::string, int> seen;
    for (QObject* child : widget.children()) {
        // Child windows are left out here because shownIn goes through all top-level widgets
        // itself; following them would store their texts twice.
        if (auto* inner = qobject_cast<QWidget*>(child); inner != nullptr && !inner->isWindow()) {
            // Siblings are numbered per class, so the second label under a parent is "/QLabel1"
            // whatever other kinds of widget stand between the two.
            std::string kind = inner->metaObject()->className();
            collect(*inner, where + "/" + kind + std::to_string(seen[kind]++), texts);
        }
    }
}

class FrenchInterfaceTest : public ShellTest {
protected:
    FrenchInterfaceTest()
    {
        ::mkdir((dir / "folder").c_str(), 0755);
        ::mkdir((dir / "folder/Alpha").c_str(), 0755);
        // Dated in December, so that a month's name shows in the date columns.
        const timespec december[2] = {{1703674800, 0}, {1703674800, 0}};
        // Alpha comes last on purpose: creating inside.txt in it updates the directory's own
        // modification time, which would undo a date set earlier. The eight letters of "contents"
        // are what the size checks at the end of the test expect.
        for (auto name : {"notes.txt", "rapport.pdf", "photo.png", "Alpha/inside.txt", "Alpha"}) {
            if (std::string_view(name) != "Alpha") {
                writeFile(dir / ("folder/" + std::string(name)), "contents");
            }
            ::utimensat(AT_FDCWD, (dir / ("folder/" + std::string(name))).c_str(), december, 0);
        }
    }
    // The folder shown: the parent's, in both children.
    std::string folder() const
    {
        // Each child builds a fixture folder of its own, but shows the one named here. With the
        // same path in both languages, names and paths come out identical and isData can recognise
        // them.
        const char* given = std::getenv("SORVEL_SHOWN_TEXTS_FOLDER");
        return given != nullptr ? std::string(given) : dir / "folder";
    }
    ~FrenchInterfaceTest() override
    {
        // The language is process-wide state, so it is put back for the tests that follow. The
        // stored override goes first, because apply reads the settings.
        SettingsStore::standard().remove(SettingsKey::languageOverride);
        app::LanguageOverride::apply(SettingsStore::standard(), {"en"});
        QLocale::setDefault(QLocale::c());
    }

    // Everything the program shows in `language` over the fixture folder, with notes.txt selected.
    Texts shownIn(const std::string& language)
    {
        // The language and the two panes have to be in place before launch, which builds the
        // windows from them.
        SettingsStore::standard().set(SettingsKey::languageOverride, language);
        app::LanguageOverride::apply(SettingsStore::standard(), {"en"});
        app::AppStateStore::shared().update([&](app::AppState& state) {
            state.secondPaneVisible = true;
            app::PaneSnapshot pane;
            pane.location = local(folder());
            state.panes = {pane, pane};
        });
        launch();
        Texts texts;
        auto& pane = static_cast<app::PaneViewController&>(primary().activePane());
        // The listing must have arrived before the selection and the search through the items
        // below, which both need notes.txt to be there.
        EXPECT_TRUE(showing(pane.model(), local(folder())));
        EXPECT_TRUE(showing(primary().panes()[1]->model(), local(folder())));
        pane.model().setSelection({local(folder() + "/notes.txt")});
        std::vector<FileItem> selected;
        for (const auto& item : pane.model().items()) {
            if (item.name == "notes.txt") {
                selected.push_back(item);
            }
        }
        auto* info = app::InfoWindowController::show(selected.front());
        app::TransferWindowController::shared().show(false);
        // Lets the windows just opened handle their pending events, so that their texts are filled
        // in before they are read.
        QCoreApplication::processEvents();
        std::map<std::string, int> seen;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Menus are also top-level widgets. They are skipped here and read from the menu bar
            // and the pane below, which works without opening them.
            if (window->isVisible() && qobject_cast<QMenu*>(window) == nullptr) {
                std::string kind = window->metaObject()->className();
                collect(*window, kind + std::to_string(seen[kind]++), texts);
            }
        }
        int index = 0;
        for (QMenu* menu : app->menu()->menus()) {
            texts["menu" + std::to_string(index) + "#title"] = menu->title();
            collectMenu(*menu, "menu" + std::to_string(index++), texts);
        }
        if (auto context = pane.contextMenu(*pane.model().selectedItems())) {
            collectMenu(*context, "context", texts);
        }
        // Everything read so far is held as copies in texts, so the windows can go now. The last
        // round of events lets what was closed finish before the fixture is torn down.
        if (info != nullptr) {
            info->close();
        }
        app::TransferWindowController::shared().window().hide();
        app.reset();
        QCoreApplication::processEvents();
        return texts;
    }

    // Whether a text is data rather than the program's own words: the folder's names and paths, paths,
    // nothing but digits and signs, a permission string, the user's and the mounted volumes' names.
    bool isData(const QString& text) const
    {
        static const QRegularExpression permissions(QStringLiteral("^[rwxsStT-]{9}(\\s|$)"));
        // An empty text counts as data too, since it has no letter. The permission pattern wants
        // nine mode characters followed by a space or the end, as in "rw-r--r--".
        if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }) ||
            text.startsWith(QLatin1Char('/')) || permissions.match(text).hasMatch()) {
            return true;
        }
        // Gathered once per process. A mount at "/" adds an empty name, which does no harm because
        // empty texts have already returned above.
        static const std::set<QString> system = [] {
            std::set<QString> names;
            if (const passwd* user = ::getpwuid(::getuid())) {
                names.insert(QString::fromUtf8(user->pw_name));
            }
            if (const group* own = ::getgrgid(::getgid())) {
                names.insert(QString::fromUtf8(own->gr_name));
            }
            for (const auto& mount : platform::MountTable::current()) {
                names.insert(QString::fromStdString(std::filesystem::path(mount.mountPoint).filename().string()));
            }
            return names;
        }();
        if (system.contains(text)) {
            return true;
        }
        for (auto name : {"Alpha", "notes.txt", "rapport.pdf", "photo.png", "inside.txt", "Sorvel"}) {
            // Containing the name is enough, so a title that joins a file name with other words is
            // taken as data as a whole.
            if (text.contains(QString::fromUtf8(name))) {
                return true;
            }
        }
        // Single path components must match exactly, unlike the names above: a short one such as
        // "tmp" could otherwise turn up inside an ordinary word.
        for (const auto& component : std::filesystem::path(folder())) {
            if (text == QString::fromStdString(component.string())) {
                return true;
            }
        }
        return text.contains(QString::fromStdString(folder()));
    }
};

// Each language is read in a process of its own, started as this same test: the program fixes its
// language, its locale and the file types' descriptions once, at its start.
constexpr const char* dumpVariable = "SORVEL_SHOWN_TEXTS";

// Keeps each text on one line of the dump. Backslashes are doubled first; done second, that step
// would also double the one just written for a newline. readDump leaves the escapes in, so both
// languages are compared in the same form.
QString escaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// An unreadable file gives an empty map, which the size check in the test then reports.
Texts readDump(const QString& path)
{
    Texts texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return texts;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        auto tab = line.indexOf('\t');
        // The first tab ends the key, so further tabs stay in the text. The empty piece after the
        // final newline has no tab and is dropped.
        if (tab > 0) {
            texts[line.left(tab).toStdString()] = QString::fromUtf8(line.mid(tab + 1));
        }
    }
    return texts;
}

TEST_F(FrenchInterfaceTest, EveryTextTheWindowsShowHasItsFrenchText)
{
    // With the variable set, this process writes its dump and returns before it reaches the part
    // that starts children, so a child never starts another.
    if (const char* dump = std::getenv(dumpVariable)) {
        // The child: "LANGUAGE FILE".
        auto parts = QString::fromUtf8(dump).split(QLatin1Char(' '));
        // The value is split at spaces, so the file's path must not contain any.
        ASSERT_EQ(parts.size(), 2);
        QFile out(parts[1]);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (const auto& [where, text] : shownIn(parts[0].toStdString())) {
            // Blank texts are not written, so the counts compared later are counts of texts with
            // something in them.
            if (!text.trimmed().isEmpty()) {
                out.write((QString::fromStdString(where) + QLatin1Char('\t') + escaped(text) + QLatin1Char('\n')).toUtf8());
            }
        }
        return;
    }
    auto shownInOwnProcess = [&](const char* language) {
        const QString file = QString::fromStdString(dir / (std::string("shown-") + language));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(dumpVariable), QString::fromLatin1(language) + QLatin1Char(' ') + file);
        environment.insert(QStringLiteral("SORVEL_SHOWN_TEXTS_FOLDER"), QString::fromStdString(folder()));
        child.setProcessEnvironment(environment);
        // Puts the child's error output in with its standard output, so that the failure message
        // below carries both.
        child.setProcessChannelMode(QProcess::MergedChannels);
        startPeer(child, QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=FrenchInterfaceTest.EveryTextTheWindowsShowHasItsFrenchText")});
        EXPECT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        return readDump(file);
    };
    const Texts english = shownInOwnProcess("en");
    const Texts french = shownInOwnProcess("fr");
    // The loop below finds nothing wrong in an empty dump, so a child that read no windows has to
    // be stopped here.
    ASSERT_GT(english.size(), 100u) << "the windows were read";
    // Different counts mean that the two runs did not show the same set of widgets, and pairing by
    // key would then compare little.
    ASSERT_EQ(french.size(), english.size());
    std::set<std::string> untranslated;
    for (const auto& [where, text] : french) {
        auto found = english.find(where);
        QString shown = text;
        // Mnemonic marks are dropped for the lookup, so "&Options" is sought as "Options". The
        // comparison with the English text still uses the unstripped form.
        shown.remove(QLatin1Char('&'));
        if (found == english.end() || found->second != text || isData(shown)) {
            continue;
        }
        if (!app::Translations::lookup("fr", shown.toStdString()).has_value()) {
            // The place is part of the entry, so a text missing in two places is listed twice, in
            // sorted order.
            untranslated.insert(shown.toStdString() + "  (" + where + ")");
        }
    }
    for (const auto& text : untranslated) {
        ADD_FAILURE() << "not French: " << text;
    }
    // Dates, sizes and kinds in the words and forms of the language.
    auto shows = [](const Texts& texts, const char* wanted) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const auto& entry) { return entry.second.contains(QString::fromUtf8(wanted)); });
    };
    // These follow from the fixture: the December date, the eight-byte files, notes.txt and the
    // Alpha folder. Finding each in at least one text is enough, wherever it shows.
    for (auto wanted : {"27 déc. 2023", "8 octets", "Document texte brut", "Dossier"}) {
        EXPECT_TRUE(shows(french, wanted)) << wanted;
    }
    for (auto wanted : {"27 Dec 2023", "8 bytes", "Plain text document", "Folder"}) {
        EXPECT_TRUE(shows(english, wanted)) << wanted;
    }
}

} // namespace
} // namespace sorvel::testing
