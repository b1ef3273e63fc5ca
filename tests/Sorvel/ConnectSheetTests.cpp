// The connect sheet: what its form accepts and builds (a table of what users type), the import of an
// ssh_config host against `ssh -G`, the edit of a remembered server, and the sheet as the user drives
// it offscreen, Escape and Return included.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLayout>
#include <QSignalSpy>
#include <QToolButton>

#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/ServerDialogs/ConnectSheet.h"
#include "Sorvel/Servers/ConnectForm.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/Servers/TransientSecrets.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/Sidebar/SidebarSources.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "tests/Sorvel/ServerTestSupport.h"
#include "tests/Support/LogRecorder.h"

namespace sorvel::app {

namespace {

using namespace sorvel::testing;
using Choice = ConnectForm::AuthChoice;

// The keychain a test reads through keychain_ is the same object that is installed for the program
// and handed to the forms, so what a form stores can be looked up directly. Nothing is shared
// between tests through it, as the fixture is built anew for each one.
class ConnectFormTest : public ::testing::Test {
protected:
    // keychain_ is declared below, yet it is already built here: members are initialised before
    // the constructor's body runs.
    ConnectFormTest() { Keychain::install(keychain_); }
    // The destructor's body runs before the members go, so the keychain is withdrawn while it
    // still exists.
    ~ConnectFormTest() override { Keychain::install(nullptr); }

    // Builds a form for a new server, as no config is passed in. The fields are loaded first and
    // edited afterwards, so a test changes only what it is about and the rest keeps the form's own
    // defaults.
    std::unique_ptr<ConnectForm> newForm(const std::function<void(ConnectForm::Fields&)>& fill)
    {
        auto form = std::make_unique<ConnectForm>(std::nullopt, keychain_);
        form->load();
        // The host is set before fill runs: a test of another field then has no missing host to
        // trip over, and a test of the host can still overwrite it.
        form->edit([&](ConnectForm::Fields& f) {
            f.host = "server.example.org";
            fill(f);
        });
        return form;
    }

    std::shared_ptr<SecretServiceKeychain> keychain_ =
        std::make_shared<SecretServiceKeychain>(SecretServiceKeychain::Backend::memoryOnly);
};

TEST_F(ConnectFormTest, PortsAreWholeNumbersFrom1To65535)
{
    // A plus sign and leading zeros are accepted and vanish in the number: "+22" and "0022" both
    // give 22. 65535 is the highest port that passes.
    for (const auto& [text, port] : std::vector<std::pair<std::string, int>>{{"+22", 22}, {"0022", 22}, {"65535", 65535}}) {
        // The init-capture gives the lambda a variable of its own, since a structured binding
        // cannot be captured by name under every compiler and language level.
        auto form = newForm([&, text = text](auto& f) { f.port = text; });
        EXPECT_FALSE(form->submitProblem()) << text;
        EXPECT_EQ(form->submit().port, port) << text;
    }
    // 0 and 65536 lie just outside the range on either side. The twenty nines exceed even an
    // unsigned 64-bit integer, so the number has to be refused rather than wrapped into something
    // valid. Spaces around a port are refused, whereas those around a host are trimmed.
    for (const std::string text : {"0", "-1", "65536", "70000", "22 ", " 22", "", "+", "2a", "99999999999999999999"}) {
        auto form = newForm([&](auto& f) { f.port = text; });
        auto problem = form->submitProblem();
        ASSERT_TRUE(problem) << text;
        // The reason has to stay on one line, whatever was typed into the field.
        EXPECT_EQ(problem->find('\n'), std::string::npos);
    }
}

TEST_F(ConnectFormTest, HostsNamesAndUsersAreKeptAsTheSheetSays)
{
    // Blanks inside a host are refused, the no-break space U+00A0 among them, and so are a
    // wildcard and a comma. "   " is refused because nothing is left of it after trimming.
    for (const std::string host : {"a\nb", "a b", "*", "   ", "", "h\t\u00a0x", "a,b"}) {
        auto form = newForm([&](auto& f) { f.host = host; });
        EXPECT_TRUE(form->submitProblem()) << host;
    }
    // Trimming covers more than ASCII: the em space U+2003 goes as well as the tab and the plain
    // spaces, leaving "h". The name was left empty, so it takes the trimmed host and not the text
    // as typed.
    auto trimmed = newForm([](auto& f) { f.host = " \u2003h\t "; });
    ASSERT_FALSE(trimmed->submitProblem());
    auto config = trimmed->submit();
    EXPECT_EQ(config.host, "h");
    EXPECT_EQ(config.name, "h");
    // A Name of spaces and a User of one space are taken as typed; nothing empty becomes a path.
    auto typed = newForm([](auto& f) {
        f.name = "  ";
        f.user = " ";
    });
    ASSERT_FALSE(typed->submitProblem());
    config = typed->submit();
    EXPECT_EQ(config.name, "  ");
    EXPECT_EQ(config.username, " ");
    EXPECT_EQ(config.initialPath, std::nullopt);
    EXPECT_TRUE(newForm([](auto& f) { f.user = ""; })->submitProblem());
    // A line break at the end of a user name is an error; it is not trimmed away as it would be
    // from a host.
    EXPECT_TRUE(newForm([](auto& f) { f.user = "ann\n"; })->submitProblem());
}

TEST_F(ConnectFormTest, TheChosenMethodAloneIsBuiltAndKept)
{
    // The password was typed before the method was changed to a key. It must reach neither the
    // keyring nor the run's passwords, both of which are asked below under the new server's
    // identifier. No key path is typed, so the expected one is the form's default.
    auto key = newForm([](auto& f) {
        f.auth = Choice::key;
        f.password = "typed then left";
    });
    auto config = key->submit();
    EXPECT_EQ(config.auth, SSHAuthMethod::publicKey("~/.ssh/id_ed25519"));
    EXPECT_EQ(keychain_->get(Keychain::passwordAccount(config.id)), std::nullopt);
    EXPECT_EQ(TransientSecrets::shared().password(config.id), std::nullopt);

    // An agent socket left empty builds an agent method without a path; a typed one is carried
    // over as it is.
    EXPECT_EQ(newForm([](auto& f) { f.auth = Choice::agent; })->submit().auth, SSHAuthMethod::agent());
    EXPECT_EQ(newForm([](auto& f) {
                  f.auth = Choice::agent;
                  f.agentSocket = "/run/elsewhere.sock";
              })->submit().auth,
              SSHAuthMethod::agent("/run/elsewhere.sock"));

    // rememberPassword is not touched here, so this also pins its default: a typed password goes
    // to the keyring unless the box is cleared.
    auto remembered = newForm([](auto& f) {
        f.auth = Choice::password;
        f.password = "kept";
    });
    config = remembered->submit();
    EXPECT_EQ(config.auth, SSHAuthMethod::password());
    EXPECT_EQ(keychain_->get(Keychain::passwordAccount(config.id)), "kept");
    // With the box cleared, the password goes to the run's passwords instead, and the keyring must
    // have no entry for this server.
    auto forTheRun = newForm([](auto& f) {
        f.auth = Choice::password;
        f.password = "for the run";
        f.rememberPassword = false;
    });
    config = forTheRun->submit();
    EXPECT_EQ(keychain_->get(Keychain::passwordAccount(config.id)), std::nullopt);
    EXPECT_EQ(TransientSecrets::shared().password(config.id), "for the run");
    // An empty password keeps nothing: the connection asks.
    auto empty = newForm([](auto& f) { f.auth = Choice::password; });
    config = empty->submit();
    EXPECT_EQ(keychain_->get(Keychain::passwordAccount(config.id)), std::nullopt);
}

// Editing keeps the server's identifier and never shows its stored password; an empty password leaves
// the kept one, and a new one saved without Remember replaces it for the run (the kept one goes, or
// it would win at the next connect).
TEST_F(ConnectFormTest, AnEditKeepsTheIdentifierAndReplacesAKeptPasswordOnlyWithANewOne)
{
    LogRecorder log;
    ServerConfig server{QUuid::createUuid(), "Box", "box.example", 2222, "ann", SSHAuthMethod::password(),
                        std::string("/srv")};
    const std::string account = Keychain::passwordAccount(server.id);
    // The old password is in the keyring before either form is made, so both edits start from a
    // server that has one.
    keychain_->set("old", account);
    ConnectForm unchanged(server, keychain_);
    unchanged.load();
    EXPECT_EQ(unchanged.fields().port, "2222");
    EXPECT_EQ(unchanged.fields().auth, Choice::password);
    // The field is empty although "old" is kept, so an empty field on submit has to mean
    // "unchanged" and not "delete".
    EXPECT_EQ(unchanged.fields().password, "");
    EXPECT_TRUE(unchanged.fields().rememberPassword);
    // Nothing was edited, so the whole config must survive the way through the form's text fields
    // and back: port 2222 becomes "2222" and then 2222 again, and "/srv" stays the initial path.
    EXPECT_EQ(unchanged.submit(), server);
    EXPECT_EQ(keychain_->get(account), "old");

    // This form starts from the same server, and the keyring still holds "old" after the first
    // submit.
    ConnectForm changed(server, keychain_);
    changed.load();
    changed.edit([](auto& f) {
        f.password = "new";
        f.rememberPassword = false;
    });
    EXPECT_EQ(changed.submit().id, server.id);
    EXPECT_EQ(keychain_->get(account), std::nullopt);
    EXPECT_EQ(TransientSecrets::shared().password(server.id), "new");
    auto edited = log.withMessage("Server edited");
    // Two entries, because the submit that changed nothing is logged as an edit too.
    ASSERT_EQ(edited.size(), 2u);
    // The whole parameter map is compared, so any further entry, such as the password, would fail
    // here.
    EXPECT_EQ(*edited[0].params, (LogParams{{"server", "ann@box.example:2222"}, {"auth", "password"}}));

    ServerConfig keyed{QUuid::createUuid(), "K", "k.example", 22, "ann", SSHAuthMethod::publicKey("~/.ssh/k"),
                       std::nullopt};
    ConnectForm key(keyed, keychain_);
    key.load();
    EXPECT_EQ(key.fields().auth, Choice::key);
    EXPECT_EQ(key.fields().keyPath, "~/.ssh/k");
    ServerConfig agent{QUuid::createUuid(), "A", "a.example", 22, "ann", SSHAuthMethod::agent("/x.sock"),
                       std::nullopt};
    ConnectForm agentForm(agent, keychain_);
    agentForm.load();
    EXPECT_EQ(agentForm.fields().auth, Choice::agent);
    EXPECT_EQ(agentForm.fields().agentSocket, "/x.sock");

    // A chosen key below the home folder is written with "~".
    key.chooseKey(RealHome::path() + "/.ssh/id_work");
    EXPECT_EQ(key.fields().keyPath, "~/.ssh/id_work");
    key.chooseKey("/etc/ssh/key");
    EXPECT_EQ(key.fields().keyPath, "/etc/ssh/key");
}

// `ssh -G` as the oracle of what an alias sets, in a home of the test's own.
TEST_F(ConnectFormTest, AnImportedHostTakesWhatSshSaysItsAliasSets)
{
    // The process that hands the test on returns here. Only the run with a home of its own goes
    // further and writes ~/.ssh/config.
    if (ranInAHomeOfItsOwn()) {
        return;
    }
    const std::string home = RealHome::path();
    std::filesystem::create_directories(home + "/.ssh");
    // The entries differ in what they set: the first has both a key and an agent, the second has
    // no port, the third has a host name alone, and the last consists of patterns that name no
    // single host.
    writeFile(home + "/.ssh/config", "Host with-agent\n  HostName 127.0.0.1\n  User bob\n  Port 2200\n"
                                     "  IdentityFile ~/.ssh/custom_key\n  IdentityAgent ~/agent.sock\n"
                                     "Host with-key\n  User carol\n  IdentityFile ~/.ssh/k2\n"
                                     "Host only-name\n  HostName only.example\n"
                                     "Host *.pattern !neg\n  User nobody\n");
    // Reads the output of `ssh -G` as one "keyword value" pair per line, split at the first space:
    // "port 2200" is stored as values["port"] = {"2200"}. The values are lists because a keyword
    // such as identityfile can occur on several lines.
    auto ssh = [](const std::string& alias) {
        std::map<std::string, std::vector<std::string>> values;
        std::istringstream lines(runTool({"ssh", "-G", alias}).output);
        for (std::string line; std::getline(lines, line);) {
            auto space = line.find(' ');
            if (space != std::string::npos) {
                values[line.substr(0, space)].push_back(line.substr(space + 1));
            }
        }
        return values;
    };
    ConnectForm form(std::nullopt, keychain_);
    form.load();
    // The hosts are offered in the order of the file, and the entry made of patterns is left out.
    EXPECT_EQ(form.fields().configHosts, (std::vector<std::string>{"with-agent", "with-key", "only-name"}));

    LogRecorder log;
    form.importAlias("with-agent");
    auto g = ssh("with-agent");
    EXPECT_EQ(form.fields().name, "with-agent");
    EXPECT_EQ(form.fields().host, "with-agent");
    EXPECT_EQ(form.fields().user, g["user"].at(0));
    EXPECT_EQ(form.fields().port, g["port"].at(0));
    // The alias sets both IdentityFile and IdentityAgent, and the agent wins.
    EXPECT_EQ(form.fields().auth, Choice::agent);
    EXPECT_EQ(form.fields().agentSocket, g["identityagent"].at(0));
    EXPECT_EQ(log.withMessage("Imported host from ssh config").at(0).params->at("alias"), "with-agent");

    // The same form is used again on purpose: whatever this alias does not set must still be there
    // from the first import.
    form.importAlias("with-key");
    g = ssh("with-key");
    EXPECT_EQ(form.fields().user, g["user"].at(0));
    // `ssh -G` would print its default port, 22, for this alias, so it cannot serve as the oracle
    // for a value the alias leaves unset.
    EXPECT_EQ(form.fields().port, "2200"); // not set by the alias: kept
    EXPECT_EQ(form.fields().auth, Choice::key);
    // Both paths are expanded before they are compared, so it does not matter which side writes
    // the home folder as "~".
    EXPECT_EQ(RealHome::expandingTilde(form.fields().keyPath, home),
              RealHome::expandingTilde(g["identityfile"].at(0), home));

    // Only a host name: Name and Host change, nothing else.
    auto before = form.fields();
    form.importAlias("only-name");
    auto after = form.fields();
    EXPECT_EQ(after.host, "only-name");
    // Putting the old Name and Host back lets a single comparison cover the remaining fields,
    // including the user, port and key that the two earlier imports left.
    after.name = before.name;
    after.host = before.host;
    EXPECT_EQ(after, before);
}

// The sheet as the user drives it: the button follows the form with its reason, Return submits a new
// server and opens it, Escape leaves nothing behind, and Save edits without opening.
class ConnectSheetTest : public ConnectFormTest {
protected:
    // Runs the event loop until the presentation has a window, the window holds the sheet and the
    // window is visible. The window can still be null on early passes, so it is asked for again on
    // each one. Callers check the result for null before they use it.
    static ConnectSheetView* awaitSheet(const std::shared_ptr<SheetPresentation>& presentation)
    {
        ConnectSheetView* view = nullptr;
        runEventsUntil([&] {
            auto* dialog = presentation->window();
            view = dialog != nullptr ? dialog->findChild<ConnectSheetView*>() : nullptr;
            return view != nullptr && dialog->isVisible();
        });
        return view;
    }
    // Selecting everything first makes the typed text replace what is in the field: 2222 typed
    // after 70000 gives "2222", not "700002222". The text arrives as key events, so the field
    // reacts as it does to a user.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
    }
};

TEST_F(ConnectSheetTest, ReturnSubmitsANewServerAndEscapeLeavesNothing)
{
    LogRecorder log;
    // The spy is set up before the sheet opens, so the count of one further down covers the
    // sheet's whole life.
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    std::vector<ServerConfig> opened;
    auto shown =
        ConnectSheetController::present(nullptr, std::nullopt, [&](const ServerConfig& c) { opened.push_back(c); });
    auto* sheet = awaitSheet(shown);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), ConnectSheetView::sheetWidth);
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    // With no host yet, the button is disabled and the sheet says why.
    EXPECT_FALSE(sheet->reasonLabel()->text().isEmpty());
    EXPECT_EQ(sheet->submitButton()->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(sheet->authButton(Choice::agent)->isChecked());
    EXPECT_EQ(sheet->agentMenu()->itemText(0), QStringLiteral("Automatic (SSH_AUTH_SOCK / IdentityAgent)"));

    type(sheet->hostField(), QStringLiteral("files.example.org"));
    // The placeholder shows the name the server will get if the field stays empty, which is its
    // host.
    EXPECT_EQ(sheet->nameField()->placeholderText(), QStringLiteral("files.example.org"));
    type(sheet->portField(), QStringLiteral("70000"));
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    EXPECT_NE(sheet->reasonLabel()->text().indexOf(QStringLiteral("70000")), -1);
    // Return must respect the form's state just as the disabled button does; otherwise port 70000
    // would be submitted from the keyboard.
    QTest::keyClick(sheet->portField(), Qt::Key_Return);
    EXPECT_TRUE(opened.empty());
    type(sheet->portField(), QStringLiteral("2222"));
    EXPECT_TRUE(sheet->submitButton()->isEnabled());
    EXPECT_TRUE(sheet->reasonLabel()->text().isEmpty());
    sheet->authButton(Choice::key)->click();
    EXPECT_EQ(sheet->form().fields().auth, Choice::key);
    type(sheet->keyField(), QStringLiteral("~/.ssh/id_work"));
    // Return is pressed in a field of the chosen method's own row, which has to submit just as the
    // fixed rows do.
    QTest::keyClick(sheet->keyField(), Qt::Key_Return);

    // There is no wait here: the server is opened while the key press is being handled. The
    // assertion also guards the indexing below.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host, "files.example.org");
    EXPECT_EQ(opened[0].port, 2222);
    EXPECT_EQ(opened[0].auth, SSHAuthMethod::publicKey("~/.ssh/id_work"));
    // The server that was handed over for opening is stored under the same identifier, with equal
    // contents.
    EXPECT_EQ(AppStateStore::shared().server(opened[0].id), opened[0]);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted[0][0].toString(), sorvelServersChanged);
    EXPECT_EQ(log.withMessage("Connect form submitted").size(), 1u);
    EXPECT_EQ(log.withMessage("Server remembered").size(), 1u);

    // Escape, with fields typed: nothing stored, posted or logged.
    posted.clear();
    // This is a copy of the list, so it can still be compared once the second sheet has closed.
    const auto servers = AppStateStore::shared().state().servers;
    shown = ConnectSheetController::present(nullptr, std::nullopt, [&](const ServerConfig& c) { opened.push_back(c); });
    sheet = awaitSheet(shown);
    ASSERT_NE(sheet, nullptr);
    type(sheet->hostField(), QStringLiteral("other.example.org"));
    sheet->authButton(Choice::password)->click();
    type(sheet->passwordField(), QStringLiteral("secret"));
    // The key goes to the host field although the password was typed last: Escape has to work from
    // a field other than the last one used.
    QTest::keyClick(sheet->hostField(), Qt::Key_Escape);
    EXPECT_TRUE(runEventsUntil([&] { return shown->isFinished(); }));
    // Still the one server from the first sheet, as the callback shared by both sheets was not
    // called again. The log count below stays at one for the same reason.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(posted.count(), 0);
    EXPECT_EQ(AppStateStore::shared().state().servers, servers);
    EXPECT_EQ(log.withMessage("Connect form submitted").size(), 1u);
}

// Each method's fields start and end where the fields above and below them do, in English and in
// French (whose labels are longer): the method's rows belong to the same form.
TEST_F(ConnectSheetTest, EveryMethodsFieldsLineUpWithTheRowsAboveAndBelow)
{
    // A language's table stays installed once applied: French is looked at in a copy of the test
    // program of its own, English here.
    const char* french = std::getenv("SORVEL_TEST_SHEET_IN_FRENCH");
    // The process without the variable starts the French run and then goes on to check English
    // itself. The run that finds the variable set checks French only, so it starts no further run.
    if (french == nullptr) {
        runCurrentTestAgain({"env"}, {{"SORVEL_TEST_SHEET_IN_FRENCH", "1"}});
    } else {
        // The language has to be applied before a sheet is presented, so that its labels are made
        // and measured in French.
        SettingsStore::standard().set(SettingsKey::languageOverride, std::string("fr"));
        LanguageOverride::apply(SettingsStore::standard(), {"en"});
        ASSERT_EQ(LanguageOverride::interfaceLanguage(), "fr");
    }
    {
        SCOPED_TRACE(french == nullptr ? "en" : "fr");
        auto shown = ConnectSheetController::present(nullptr, std::nullopt, [](const ServerConfig&) {});
        auto* sheet = awaitSheet(shown);
        ASSERT_NE(sheet, nullptr);
        // Positions are converted to the sheet's coordinates, because a field's own x counts from
        // its parent, and the fields need not share one.
        auto left = [&](const QWidget* field) { return field->mapTo(sheet, QPoint(0, 0)).x(); };
        auto right = [&](const QWidget* field) { return left(field) + field->width(); };
        // fullWidth says whether the right edge is compared as well; the key field is held to its
        // left edge only.
        const struct {
            Choice choice;
            QWidget* field;
            bool fullWidth;
        } methods[] = {
            {Choice::password, sheet->passwordField(), true},
            {Choice::key, sheet->keyField(), false},
            {Choice::agent, sheet->agentMenu(), true},
        };
        for (const auto& method : methods) {
            SCOPED_TRACE(static_cast<int>(method.choice));
            sheet->authButton(method.choice)->click();
            EXPECT_TRUE(runEventsUntil([&] { return method.field->isVisible(); }));
            // Showing a method's row leaves the layout to be recalculated. Activating it and
            // delivering the pending events makes the positions read below the final ones.
            sheet->layout()->activate();
            QCoreApplication::processEvents();
            EXPECT_EQ(left(method.field), left(sheet->userField()));
            EXPECT_EQ(left(method.field), left(sheet->initialPathField()));
            if (method.fullWidth) {
                EXPECT_EQ(right(method.field), right(sheet->userField()));
            }
            if (method.choice == Choice::password) {
                EXPECT_EQ(left(sheet->rememberBox()), left(sheet->userField()));
                // Its text wraps within the field column rather than running past the sheet's edge,
                // and a click on it ticks the box.
                QLabel* text = nullptr;
                // The text beside the box is a label of its own, found by comparing it with the
                // box's accessible name, which is the same in whichever language is shown.
                for (auto* label : sheet->findChildren<QLabel*>()) {
                    if (label->text() == sheet->rememberBox()->accessibleName()) {
                        text = label;
                    }
                }
                ASSERT_NE(text, nullptr);
                EXPECT_LE(right(text), right(sheet->userField()));
                // heightForWidth gives the height the wrapped text needs at its present width; a
                // smaller label would cut off the last line.
                EXPECT_GE(text->height(), text->heightForWidth(text->width()));
                // And the row is no taller than its text: the rows around it keep the form's spacing.
                auto top = [&](const QWidget* widget) { return widget->mapTo(sheet, QPoint(0, 0)).y(); };
                auto bottom = [&](const QWidget* widget) { return top(widget) + widget->height(); };
                // The gap below the row must equal the gap above it. If the password field ends at
                // 100 and the text starts at 108, the next field has to start 8 below whichever
                // ends lower, the text or the box.
                EXPECT_EQ(top(sheet->initialPathField()) - std::max(bottom(text), bottom(sheet->rememberBox())),
                          top(text) - bottom(sheet->passwordField()));
                const bool ticked = sheet->rememberBox()->isChecked();
                // The click lands on the label, not on the box, and both the box and the form's
                // field have to follow it.
                QTest::mouseClick(text, Qt::LeftButton);
                EXPECT_NE(sheet->rememberBox()->isChecked(), ticked);
                EXPECT_EQ(sheet->form().fields().rememberPassword, !ticked);
            }
            // Only the chosen method's field may show; the other two must be hidden again after
            // the switch.
            for (const auto& other : methods) {
                if (other.choice != method.choice) {
                    EXPECT_FALSE(other.field->isVisible());
                }
            }
        }
        QTest::keyClick(sheet->hostField(), Qt::Key_Escape);
        EXPECT_TRUE(runEventsUntil([&] { return shown->isFinished(); }));
    }
}

// The method switch keeps room on both sides of each title, French "Mot de passe" the longest of them;
// the style's buttons leave it a pixel or two.
TEST_F(ConnectSheetTest, TheMethodSwitchKeepsRoomAroundEachTitle)
{
    // Unlike the test above, this one has nothing to check in English, so the first process
    // returns once the French run is over.
    if (std::getenv("SORVEL_TEST_SHEET_IN_FRENCH") == nullptr) {
        runCurrentTestAgain({"env"}, {{"SORVEL_TEST_SHEET_IN_FRENCH", "1"}});
        return;
    }
    SettingsStore::standard().set(SettingsKey::languageOverride, std::string("fr"));
    LanguageOverride::apply(SettingsStore::standard(), {"en"});
    auto shown = ConnectSheetController::present(nullptr, std::nullopt, [](const ServerConfig&) {});
    auto* sheet = awaitSheet(shown);
    ASSERT_NE(sheet, nullptr);
    sheet->layout()->activate();
    for (auto choice : {Choice::password, Choice::key, Choice::agent}) {
        const QPushButton* segment = sheet->authButton(choice);
        // The room is what the title leaves of the button's width, both sides together. At 8
        // pixels a side, a title 90 pixels wide needs a button of at least 106.
        const int room = segment->width() - segment->fontMetrics().horizontalAdvance(segment->text());
        EXPECT_GE(room, 2 * 8) << segment->text().toStdString() << " in " << segment->width() << " px";
    }
    // Shows that the French titles were the ones measured; with English ones the widths above
    // would prove little.
    EXPECT_EQ(sheet->authButton(Choice::password)->text(), QStringLiteral("Mot de passe"));
    QTest::keyClick(sheet->hostField(), Qt::Key_Escape);
    EXPECT_TRUE(runEventsUntil([&] { return shown->isFinished(); }));
}

TEST_F(ConnectSheetTest, SaveEditsTheServerWithoutOpeningIt)
{
    ServerConfig server{QUuid::createUuid(), "Box", "box.example", 22, "ann", SSHAuthMethod::agent(), std::nullopt};
    // The server is stored before the sheet opens, so that Save has a record to replace under the
    // same identifier.
    AppStateStore::shared().upsertServer(server);
    bool opened = false;
    auto shown = ConnectSheetController::present(nullptr, server, [&](const ServerConfig&) { opened = true; });
    auto* sheet = awaitSheet(shown);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->submitButton()->text(), QStringLiteral("Save"));
    // Import is offered for a new server only; an edit has no such button, so code that uses
    // importButton() must allow for null.
    EXPECT_EQ(sheet->importButton(), nullptr);
    EXPECT_EQ(sheet->hostField()->text(), QStringLiteral("box.example"));
    type(sheet->nameField(), QStringLiteral("Renamed"));
    sheet->submitButton()->click();
    EXPECT_FALSE(opened);
    // Looked up by the old identifier: the new name must be in the existing record, not in a
    // second server added beside it.
    auto stored = AppStateStore::shared().server(server.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Renamed");
    EXPECT_EQ(stored->id, server.id);
}

} // namespace

} // namespace sorvel::app
