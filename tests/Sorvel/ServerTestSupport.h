// What the tests of the server connections share: running a connection on a worker while the main
// thread shows its prompts, finding the prompt or alert that is up, and answering it as the user does.
#pragma once

#include <optional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Sorvel/ServerDialogs/SecretPrompt.h"
#include "Sorvel/ServerDialogs/ServerPromptDialogs.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "tests/Sorvel/AppTestSupport.h"

namespace sorvel::testing {

// The program's dialogs answer the connections' questions for as long as it lives.
class InstalledServerPrompts {
public:
    InstalledServerPrompts() : previous_(app::ServerPrompts::installed())
    {
        app::ServerPrompts::install(&app::ServerPromptDialogs::shared());
    }
    ~InstalledServerPrompts() { app::ServerPrompts::install(previous_); }
    InstalledServerPrompts(const InstalledServerPrompts&) = delete;
    InstalledServerPrompts& operator=(const InstalledServerPrompts&) = delete;

private:
    app::ServerPrompts* previous_;
};

// The modal dialog of type T that is up, once one is; null when none came.
template <typename T> T* awaitModal()
{
    T* found = nullptr;
    runEventsUntil([&] {
        found = qobject_cast<T*>(QApplication::activeModalWidget());
        return found != nullptr;
    });
    return found;
}

// Runs the work on a worker thread, showing the main thread's dialogs meanwhile, until it ends.
template <typename T> T finishOnWorker(Task<T>& task)
{
    EXPECT_TRUE(runEventsUntil([&] { return task.isFinished(); }));
    return task.get();
}

// The error a task ended with; none when it succeeded.
template <typename T> std::optional<ssh::SSHError> sshErrorOf(Task<T>& task)
{
    EXPECT_TRUE(runEventsUntil([&] { return task.isFinished(); }));
    try {
        task.get();
    } catch (const ssh::SSHError& error) {
        return error;
    }
    return std::nullopt;
}

// Types into the prompt that is up and presses `key` (Return confirms, Escape cancels).
inline void answerPrompt(app::SecretPrompt& prompt, const std::string& text, Qt::Key key = Qt::Key_Return)
{
    QTest::keyClicks(prompt.field(), QString::fromStdString(text));
    QTest::keyClick(prompt.field(), key);
}

// The texts of the prompt's labels, in order.
inline std::vector<std::string> labelsOf(QWidget& dialog)
{
    std::vector<std::string> texts;
    for (auto* label : dialog.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts.push_back(label->text().toStdString());
        }
    }
    return texts;
}

inline QPushButton* buttonTitled(QMessageBox& box, const QString& title)
{
    for (auto* button : box.buttons()) {
        if (button->text() == title) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

} // namespace sorvel::testing

namespace sorvel::testing {

// As root, runs the current test again in a copy of the test program whose home folder is a new
// private one, in the user database and in $HOME alike (tests/peers/with_home.sh), with
// SORVEL_TEST_IN_HOME set, and checks that it passed; the caller then returns. In that copy it answers
// false, and the test goes on in the home of its own. The copy runs offline (tests/peers/offline.sh), so
// the program it launches shares loopback with the servers it starts.
inline bool ranInAHomeOfItsOwn()
{
    if (std::getenv("SORVEL_TEST_IN_HOME") != nullptr) {
        return false;
    }
    ScratchDir home;
    runCurrentTestAgain({std::string(SORVEL_PEERS_DIR) + "/offline.sh", "bash",
                         std::string(SORVEL_PEERS_DIR) + "/with_home.sh", home.path()},
                        {{"SORVEL_TEST_IN_HOME", "1"}});
    return true;
}

} // namespace sorvel::testing
