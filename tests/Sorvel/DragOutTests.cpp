// Dragging items out to other applications: what the drag carries, the direct-save targets a receiver
// may name, and the requests of receivers gathered per folder into copies of their own.
#include <QMimeData>
#include <QUrl>

#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/FileList/DragOutSource.h"
#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"

namespace sorvel::testing {
namespace {

using app::DragOutCoordinator;
using app::DragOutSource;

TEST(DragOutSource, ATargetMustBeALocalFileURIWhoseEveryNameAFileMayTake)
{
    const std::string longName(256, 'n');
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"file:///home/ann/Desktop/report.pdf", "/home/ann/Desktop/report.pdf"},
        {"file://localhost/tmp/a%20b.txt", "/tmp/a b.txt"},
        {"file://Build-Host/tmp/x", "/tmp/x"},
        {"file:///tmp//double/x", "/tmp/double/x"},
        {"file:///tmp/caf%E9", "/tmp/caf\xe9"},
        {"file://elsewhere.example/tmp/x", std::nullopt},
        {"sftp://build-host/tmp/x", std::nullopt},
        {"/tmp/x", std::nullopt},
        {"file:/tmp/x", std::nullopt},
        {"file://", std::nullopt},
        {"file:///tmp/", std::nullopt},
        {"file:///tmp/..", std::nullopt},
        {"file:///tmp/../etc/passwd", std::nullopt},
        {"file:///tmp/.", std::nullopt},
        {"file:///tmp/a%2Fb", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"file:///tmp/a%2", std::nullopt},
        {"file:///tmp/a%zz", std::nullopt},
        {"file:///tmp/x?y", std::nullopt},
        {"file:///tmp/" + longName, std::nullopt},
    };
    for (const auto& [uri, expected] : cases) {
        if (expected) {
            EXPECT_EQ(DragOutSource::targetPath(QByteArray::fromStdString(uri), "build-host"), *expected) << uri;
        } else {
            EXPECT_THROW(DragOutSource::targetPath(QByteArray::fromStdString(uri), "build-host"), SorvelError)
                << uri;
        }
    }
}

class DragOutTest : public OperationsTest {
protected:
    ~DragOutTest() override { SettingsStore::standard().remove(SettingsKey::dragOutIncludesFileURL); }

    struct Answer {
        bool done = false;
        bool succeeded = false;
    };
    std::shared_ptr<Answer> request(const std::string& source, const std::string& target)
    {
        auto answer = std::make_shared<Answer>();
        DragOutCoordinator::shared().enqueue(itemAt(source), target, [answer](bool succeeded) {
            answer->done = true;
            answer->succeeded = succeeded;
        });
        return answer;
    }
    std::vector<LogEvent> dragOutCopies()
    {
        std::vector<LogEvent> copies;
        for (auto& event : log.withAction("copy")) {
            if (event.outcome == "started" && event.params && event.params->count("origin") != 0 &&
                event.params->at("origin") == "dragOut") {
                copies.push_back(event);
            }
        }
        return copies;
    }

    ScratchDir dir;
    LogRecorder log;
};

TEST_F(DragOutTest, RequestsIntoOneFolderBecomeOneCopyAndEachFolderAndEachLaterRequestItsOwn)
{
    for (const auto* folder : {"source", "first", "second"}) {
        ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
    }
    for (const auto* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        writeFile(dir / (std::string("source/") + name), std::string("content of ") + name);
    }
    auto a = request(dir / "source/a.txt", dir / "first/a.txt");
    auto b = request(dir / "source/b.txt", dir / "first/2.txt");
    auto c = request(dir / "source/c.txt", dir / "second/c.txt");
    EXPECT_EQ(DragOutCoordinator::shared().pendingFolders(), (std::vector<std::string>{dir / "first", dir / "second"}));
    ASSERT_TRUE(runEventsUntil([&] { return a->done && b->done && c->done; }));
    EXPECT_TRUE(a->succeeded && b->succeeded && c->succeeded);
    EXPECT_EQ(readFile(dir / "first/a.txt"), "content of a.txt");
    EXPECT_EQ(readFile(dir / "first/2.txt"), "content of b.txt") << "the receiver's name is the copy's";
    EXPECT_EQ(readFile(dir / "second/c.txt"), "content of c.txt");
    auto copies = dragOutCopies();
    ASSERT_EQ(copies.size(), 2u);
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& copy : copies) {
        seen.emplace(copy.params->at("destination"), copy.params->at("count"));
    }
    EXPECT_EQ(seen, (std::set<std::pair<std::string, std::string>>{{dir / "first", "2"}, {dir / "second", "1"}}));
    EXPECT_EQ(window.started, (std::vector<bool>{true, true})) << "the transfers window opens at once";

    auto d = request(dir / "source/d.txt", dir / "first/d.txt");
    ASSERT_TRUE(runEventsUntil([&] { return d->done; }));
    EXPECT_TRUE(d->succeeded);
    EXPECT_EQ(dragOutCopies().size(), 3u) << "a request after the copy began is a copy of its own";
    EXPECT_EQ(log.withMessage("Drag-out promise").size(), 4u);
    EXPECT_TRUE(DragOutCoordinator::shared().lastPromiseAt);
}

TEST_F(DragOutTest, ACopyThatFailsOrIsCancelledAnswersTheReceiverWithAFailure)
{
    ASSERT_EQ(::mkdir((dir / "source").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "taken").c_str(), 0755), 0);
    writeFile(dir / "source/a.txt", "new");
    writeFile(dir / "taken/a.txt", "kept");

    auto missing = request(dir / "source/a.txt", dir / "no such folder/a.txt");
    ASSERT_TRUE(runEventsUntil([&] { return missing->done; }));
    EXPECT_FALSE(missing->succeeded);

    // The conflict sheet closed without an answer: the copy ends cancelled, and so does the drop.
    questions.conflictAnswer = [](const auto&) { return std::nullopt; };
    auto cancelled = request(dir / "source/a.txt", dir / "taken/a.txt");
    ASSERT_TRUE(runEventsUntil([&] { return cancelled->done; }));
    EXPECT_FALSE(cancelled->succeeded);
    EXPECT_EQ(questions.conflicts.size(), 1u);
    EXPECT_EQ(readFile(dir / "taken/a.txt"), "kept");
}

TEST_F(DragOutTest, DraggedLocalItemsAlwaysCarryTheirURLsAndServerItemsOnlyTheProgramsType)
{
    writeFile(dir / "a.txt", "a");
    SettingsStore::standard().set(SettingsKey::dragOutIncludesFileURL, false);
    auto local = app::DragWriter::mimeData({itemAt(dir / "a.txt")});
    ASSERT_EQ(local->urls().size(), 1);
    EXPECT_EQ(local->urls()[0].toLocalFile().toStdString(), dir / "a.txt");
    EXPECT_EQ(app::FilePasteboard::locations(*local), std::vector<FileLocation>{FileLocation::local(dir / "a.txt")});

    const auto server = FileLocation::remote(QUuid::createUuid(), "/srv/report.pdf");
    auto remote = app::DragWriter::mimeData({unlisted(server)});
    EXPECT_TRUE(remote->urls().isEmpty());
    EXPECT_EQ(app::FilePasteboard::locations(*remote), std::vector<FileLocation>{server});
    EXPECT_FALSE(remote->hasFormat(DragOutSource::type)) << "no direct save without X11";

    // What offers only a direct save (or a promise) has no location a pane could take.
    QMimeData promiseOnly;
    promiseOnly.setData(DragOutSource::type, "report.pdf");
    auto info = app::DropInfo::from(promiseOnly, Qt::CopyAction, Qt::NoModifier, false);
    EXPECT_TRUE(info.locations.empty());
    EXPECT_EQ(app::DropLogic::operation(info, FileLocation::local(dir.path())), app::DragOperation::none);
}

} // namespace
} // namespace sorvel::testing
