// The sidebar's volumes, ejecting, network mounting and Wi-Fi warnings, offscreen, with the volume
// monitor, the mounter and the link checks replaced by scripted stand-ins: listings that finish out of
// order, volumes just ejected kept hidden, the in-use sheet, the addresses the connect sheet takes, the
// outcomes of a mount, the marks of SMB volumes on Wi-Fi, the popover and the reconnect over Ethernet.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <mutex>

#include "Sorvel/Sidebar/SidebarViewController.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Volumes/VolumeMonitor.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::SidebarSection;
using app::SidebarViewController;
using core::VolumeInfo;
using core::VolumeKind;

VolumeInfo volume(const std::string& name, const std::string& path, VolumeKind kind = VolumeKind::diskImage())
{
    VolumeInfo info;
    info.name = name;
    info.mountPath = path;
    info.kind = kind;
    info.fileSystem = kind.isNetwork() ? "smb-share" : "ext4";
    return info;
}

std::vector<std::string> paths(const std::vector<VolumeInfo>& volumes)
{
    std::vector<std::string> out;
    for (const auto& v : volumes) {
        out.push_back(v.mountPath);
    }
    return out;
}

core::BlockingProcess holder(int pid, std::string name)
{
    core::BlockingProcess process;
    process.pid = pid;
    process.name = std::move(name);
    return process;
}

class SidebarVolumesTest : public ShellTest {
protected:
    SidebarVolumesTest()
    {
        auto& services = app::sidebarServices();
        services = app::SidebarServices::defaults();
        services.volumes = [this] {
            std::lock_guard guard(lock);
            return listing;
        };
        services.observeVolumes = {};
        services.ejectVolume = [this](const VolumeInfo& v, std::function<void(std::exception_ptr)> done) {
            ejects.push_back(v.mountPath);
            auto failure = ejectFailures.find(v.mountPath);
            if (failure == ejectFailures.end()) {
                done(nullptr);
            } else if (failure->second) {
                done(failure->second);
            } else {
                pendingEject = std::move(done);
            }
        };
        services.preferringAddress = [](const std::string& url) { return url; };
        services.mountShare = [this](const std::string& url, core::MountInteraction&) {
            std::lock_guard guard(lock);
            mounted.push_back(url);
            if (mountFailure) {
                std::rethrow_exception(mountFailure);
            }
            return std::vector<std::string>{"/run/gvfs/" + std::to_string(mounted.size())};
        };
        services.ethernetRemountPlan = [this](const std::string&, const std::vector<std::string>&) { return plan; };
        services.mountStatuses = [this](const std::vector<std::string>&, const auto&) {
            std::lock_guard guard(lock);
            return statuses;
        };
        app::operationServices() = app::OperationServices::defaults();
        app::operationServices().banners = &banners;
        app::operationServices().questions = &questions;
    }
    ~SidebarVolumesTest() override
    {
        bar.reset();
        app::sidebarServices() = app::SidebarServices::defaults();
        app::operationServices() = app::OperationServices::defaults();
    }

    SidebarViewController& sidebar(bool visible = true)
    {
        bar = std::make_unique<SidebarViewController>();
        bar->resize(240, 700);
        if (visible) {
            bar->show();
        }
        bar->onNavigate = [this](const FileLocation& location) { navigated.push_back(location.path()); };
        // The first listing is applied after the sidebar is made; it rebuilds the outline.
        int rebuilt = 0;
        auto counting = QObject::connect(bar.get(), &SidebarViewController::reloaded, [&] { ++rebuilt; });
        EXPECT_TRUE(runEventsUntil([&] { return rebuilt > 0 && paths(bar->volumes()) == paths(listing); }));
        QObject::disconnect(counting);
        return *bar;
    }
    void setMountFailure(std::exception_ptr failure)
    {
        std::lock_guard guard(lock);
        mountFailure = std::move(failure);
    }
    void list(std::vector<VolumeInfo> volumes)
    {
        std::lock_guard guard(lock);
        listing = std::move(volumes);
    }

    std::mutex lock;
    std::vector<VolumeInfo> listing;
    std::vector<std::string> ejects;
    std::map<std::string, std::exception_ptr> ejectFailures;
    std::function<void(std::exception_ptr)> pendingEject;
    std::vector<std::string> mounted;
    std::exception_ptr mountFailure;
    core::NetworkMounter::RemountPlan plan;
    std::map<std::string, core::NetworkLinks::MountStatus> statuses;
    std::vector<std::string> navigated;
    std::unique_ptr<SidebarViewController> bar;
    BannerRecorder banners;
    QuestionScript questions;
};

TEST_F(SidebarVolumesTest, TheNewestListingWinsAndAnEjectedVolumeStaysHidden)
{
    list({volume("A", "/media/a"), volume("B", "/media/b")});
    auto& side = sidebar();
    // Two refreshes whose listings finish in reverse order: only the second is applied.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls = 0;
    app::sidebarServices().volumes = [&, released] {
        const int call = ++calls;
        if (call == 1) {
            released.wait();
            return std::vector<VolumeInfo>{volume("Old", "/media/old")};
        }
        return std::vector<VolumeInfo>{volume("A", "/media/a")};
    };
    // The second refresh starts once the first one's listing is under way, so the held listing is
    // the older one whichever thread the refreshes run on.
    side.refreshVolumes();
    ASSERT_TRUE(runEventsUntil([&] { return calls.load() == 1; }));
    side.refreshVolumes();
    ASSERT_TRUE(runEventsUntil([&] { return paths(side.volumes()) == std::vector<std::string>{"/media/a"}; }));
    release.set_value();
    QTest::qWait(50);
    EXPECT_EQ(paths(side.volumes()), std::vector<std::string>{"/media/a"});

    // An ejected volume stays hidden while a listing still holds it, and comes back when mounted again.
    app::sidebarServices().volumes = [this] {
        std::lock_guard guard(lock);
        return listing;
    };
    list({volume("A", "/media/a"), volume("B", "/media/b")});
    side.refreshVolumes();
    ASSERT_TRUE(runEventsUntil([&] { return side.volumes().size() == 2; }));
    bool gone = false;
    side.performEject(side.volumes()[1], [&](bool result) { gone = result; });
    EXPECT_TRUE(gone);
    EXPECT_EQ(paths(side.volumes()), std::vector<std::string>{"/media/a"});
    EXPECT_TRUE(side.ejected.contains("/media/b"));
    side.refreshVolumes(); // started before the system dropped it: still listed there
    QTest::qWait(50);
    ASSERT_TRUE(runEventsUntil([&] { return !side.ejecting.contains("/media/b"); }));
    EXPECT_EQ(paths(side.volumes()), std::vector<std::string>{"/media/a"});
    list({volume("A", "/media/a")});
    side.refreshVolumes();
    ASSERT_TRUE(runEventsUntil([&] { return side.ejected.empty(); }));
    list({volume("A", "/media/a"), volume("B", "/media/b")});
    side.refreshVolumes();
    EXPECT_TRUE(runEventsUntil([&] { return side.volumes().size() == 2; }));
}

TEST_F(SidebarVolumesTest, ASecondEjectWhileOneRunsAnswersFalseAtOnce)
{
    list({volume("Disk", "/media/disk")});
    auto& side = sidebar();
    ejectFailures["/media/disk"] = nullptr; // held until the test answers
    side.eject(side.volumes()[0]);
    EXPECT_TRUE(side.ejecting.contains("/media/disk"));
    std::optional<bool> second;
    side.performEject(side.volumes()[0], [&](bool result) { second = result; });
    EXPECT_EQ(second, false);
    EXPECT_EQ(ejects.size(), 1u);
    ASSERT_TRUE(pendingEject);
    pendingEject(nullptr);
    EXPECT_FALSE(side.ejecting.contains("/media/disk"));
    EXPECT_TRUE(side.volumes().empty());
}

TEST_F(SidebarVolumesTest, ABusyVolumeGetsTheInUseSheetAndOtherFailuresABanner)
{
    list({volume("Disk", "/media/disk"), volume("Root", "/", VolumeKind::internal())});
    auto& side = sidebar();
    std::vector<core::BlockingProcess> twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back(holder(100 + i, "tool" + std::to_string(i)));
    }
    ejectFailures["/media/disk"] = std::make_exception_ptr(core::VolumeError::busy(twelve));
    bool gone = true;
    side.performEject(side.volumes()[0], [&](bool result) { gone = result; });
    EXPECT_FALSE(gone);
    ASSERT_EQ(questions.alerts.size(), 1u);
    const auto& sheet = questions.alerts[0];
    EXPECT_EQ(sheet.message, "“Disk” is in use");
    const QStringList lines = sheet.informative->split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 11); // the heading and ten processes
    EXPECT_EQ(lines[1], QStringLiteral("\u2022 tool1 (pid 101)"));
    EXPECT_EQ(lines[10], QStringLiteral("\u2022 tool10 (pid 110)"));
    ASSERT_EQ(sheet.buttons.size(), 2u);
    EXPECT_EQ(sheet.buttons[1].title, "Show Details…");
    EXPECT_EQ(paths(side.volumes()).size(), 2u) << "a busy volume stays listed";

    ejectFailures["/media/disk"] = std::make_exception_ptr(core::VolumeError::busy({}));
    side.performEject(side.volumes()[0]);
    ASSERT_EQ(questions.alerts.size(), 2u);
    EXPECT_TRUE(questions.alerts[1].informative->contains("system process"));
    EXPECT_EQ(questions.alerts[1].buttons.size(), 1u);

    ejectFailures["/"] = std::make_exception_ptr(core::VolumeError::notEjectable("Root"));
    side.performEject(side.volumes()[1]);
    ASSERT_EQ(banners.reports.size(), 1u);
    EXPECT_EQ(banners.reports[0].title, "Cannot eject “Root”");
    EXPECT_EQ(questions.alerts.size(), 2u);

    // Without a window, a busy eject shows nothing.
    bar->hide();
    ejectFailures["/media/disk"] = std::make_exception_ptr(core::VolumeError::busy(twelve));
    side.performEject(side.volumes()[0]);
    EXPECT_EQ(questions.alerts.size(), 2u);
    EXPECT_TRUE(side.ejecting.empty());
}

TEST_F(SidebarVolumesTest, TheConnectSheetTakesServerAddresses)
{
    struct Case {
        QString typed;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases{
        {"  smb://nas/share\t", "smb://nas/share"},
        {"SMB://nas/share", "SMB://nas/share"},
        {"webdavs://host/dav", "webdavs://host/dav"},
        {"cifs://nas/share", "cifs://nas/share"},
        {"smb://nas/My Files", "smb://nas/My%20Files"},
        {"nas/share", std::nullopt},
        {"smb//nas/share", std::nullopt},
        {"sftp://host/home", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SidebarViewController::acceptedServerAddress(c.typed), c.address) << c.typed.toStdString();
    }

    list({});
    auto& side = sidebar();
    auto submit = [&](const QString& text) {
        side.connectNetworkServer();
        QDialog* sheet = nullptr;
        EXPECT_TRUE(runEventsUntil([&] {
            sheet = side.window()->findChild<QDialog*>(QStringLiteral("connectNetworkServerSheet"));
            return sheet != nullptr && sheet->isVisible();
        }));
        auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("address"));
        EXPECT_EQ(field->text(), "smb://");
        field->setText(text);
        sheet->accept();
    };
    submit("smb://ann:s3cret@nas/share");
    ASSERT_TRUE(runEventsUntil([&] { return !navigated.empty(); }));
    EXPECT_EQ(mounted, std::vector<std::string>{"smb://ann:s3cret@nas/share"});
    EXPECT_EQ(navigated, std::vector<std::string>{"/run/gvfs/1"});

    submit("ftpx://ann:s3cret@nas");
    ASSERT_EQ(banners.pushed.size(), 1u);
    EXPECT_EQ(banners.pushed[0].title, "Invalid server address");
    EXPECT_TRUE(banners.pushed[0].message.contains("ftpx://ann@nas")) << banners.pushed[0].message.toStdString();
    EXPECT_FALSE(banners.pushed[0].message.contains("s3cret"));
    EXPECT_EQ(mounted.size(), 1u);
}

TEST_F(SidebarVolumesTest, AMountOpensTheShareOrTheOneMountedAlreadyAndReportsFailures)
{
    list({});
    auto& side = sidebar();
    side.ejected.insert("/run/gvfs/1");
    side.mount("smb://nas/share", "nas", false);
    ASSERT_TRUE(runEventsUntil([&] {
        std::lock_guard guard(lock);
        return mounted.size() == 1;
    }));
    ASSERT_TRUE(runEventsUntil([&] { return !side.ejected.contains("/run/gvfs/1"); }));
    EXPECT_TRUE(navigated.empty()) << "open false leaves the pane";

    setMountFailure(std::make_exception_ptr(SorvelError::alreadyExists("/run/gvfs/share")));
    side.mount("smb://nas/share", "nas", false);
    ASSERT_TRUE(runEventsUntil([&] { return !navigated.empty(); }));
    EXPECT_EQ(navigated, std::vector<std::string>{"/run/gvfs/share"});

    setMountFailure(std::make_exception_ptr(SorvelError::cancelled()));
    side.mount("smb://nas/share", "nas", true);
    ASSERT_TRUE(runEventsUntil([&] {
        std::lock_guard guard(lock);
        return mounted.size() == 3;
    }));
    QTest::qWait(30);
    EXPECT_TRUE(banners.reports.empty());

    setMountFailure(std::make_exception_ptr(core::NetworkMountError::hostUnreachable("nas")));
    side.mount("smb://ann:s3cret@nas/share", "nas", true);
    ASSERT_TRUE(runEventsUntil([&] { return !banners.reports.empty(); }));
    EXPECT_EQ(banners.reports[0].title, "Cannot connect to “nas”");
    EXPECT_EQ(banners.reports[0].operation, TransferIssue::Operation::mount);
}

TEST_F(SidebarVolumesTest, SMBVolumesOnWifiAreMarkedAndReconnectedOverEthernet)
{
    using Status = core::NetworkLinks::MountStatus;
    list({volume("Disk", "/media/disk"), volume("Photos", "/run/gvfs/photos", VolumeKind::network("smb")),
          volume("Music", "/run/gvfs/music", VolumeKind::network("smb"))});
    statuses = {{"/run/gvfs/photos", Status::wifiWhileWiredAvailable("eth0")}, {"/run/gvfs/music", Status::ok()}};
    auto& side = sidebar();
    EXPECT_EQ(side.smbVolumePaths(), (std::vector<std::string>{"/run/gvfs/photos", "/run/gvfs/music"}));
    ASSERT_TRUE(runEventsUntil([&] { return side.wifiVolumes.size() == 1; }));
    EXPECT_EQ(side.wifiVolumes.at("/run/gvfs/photos"), "eth0");
    EXPECT_TRUE(side.linkMonitor().isRunning());
    const auto* row = side.section(SidebarSection::network)->children.front().get();
    EXPECT_TRUE(side.cell(*row).warning());
    QMenu menu;
    side.fillMenu(menu, *row);
    QStringList titles;
    for (auto* action : menu.actions()) {
        titles << action->text();
    }
    EXPECT_TRUE(titles.contains("Reconnect over Ethernet")) << titles.join(",").toStdString();

    // The popover's button closes it and starts the reconnect; the plan's second eject is busy, so the
    // first share is mounted again and opened.
    plan = {{"/run/gvfs/photos", "smb://10.0.0.5/photos"}, {"/run/gvfs/music", "smb://10.0.0.5/music"}};
    ejectFailures["/run/gvfs/music"] = std::make_exception_ptr(core::VolumeError::busy({holder(5, "player")}));
    side.showWifiWarning(side.volumes()[1], &side, QRect(200, 30, 18, 18));
    ASSERT_TRUE(side.linkPopover());
    auto* button = side.linkPopover()->findChild<QPushButton*>(QStringLiteral("reconnect"));
    ASSERT_TRUE(button);
    button->click();
    ASSERT_TRUE(runEventsUntil([&] { return !navigated.empty(); }));
    EXPECT_FALSE(side.linkPopover() && side.linkPopover()->isVisible());
    EXPECT_EQ(ejects, (std::vector<std::string>{"/run/gvfs/photos", "/run/gvfs/music"}));
    EXPECT_EQ(mounted, std::vector<std::string>{"smb://10.0.0.5/photos"});
    EXPECT_EQ(questions.alerts.size(), 1u);
    EXPECT_EQ(navigated.size(), 1u);

    // Every eject succeeding: every share mounted again, only the first opened.
    ejectFailures.clear();
    list({volume("Photos", "/run/gvfs/photos", VolumeKind::network("smb")),
          volume("Music", "/run/gvfs/music", VolumeKind::network("smb"))});
    side.refreshVolumes();
    ASSERT_TRUE(runEventsUntil([&] { return side.volumes().size() == 2; }));
    mounted.clear();
    navigated.clear();
    side.reconnectOverEthernet(side.volumes()[0]);
    ASSERT_TRUE(runEventsUntil([&] { return mounted.size() == 2 && !navigated.empty(); }));
    QTest::qWait(30);
    EXPECT_EQ(navigated.size(), 1u);

    // No address known: a notice and no eject.
    plan.clear();
    ejects.clear();
    side.reconnectOverEthernet(side.volumes()[0]);
    ASSERT_TRUE(runEventsUntil([&] { return !banners.pushed.empty(); }));
    EXPECT_EQ(banners.pushed.back().title, "Cannot reconnect “Photos”");
    EXPECT_TRUE(ejects.empty());

    // The marks clear with a result without them, and the monitor stops with the last SMB volume.
    statuses = {{"/run/gvfs/photos", Status::ok()}, {"/run/gvfs/music", Status::ok()}};
    side.refreshLinks();
    ASSERT_TRUE(runEventsUntil([&] { return side.wifiVolumes.empty(); }));
    list({volume("Disk", "/media/disk")});
    side.refreshVolumes();
    ASSERT_TRUE(runEventsUntil([&] { return side.volumes().size() == 1; }));
    EXPECT_FALSE(side.linkMonitor().isRunning());
}

} // namespace
} // namespace sorvel::testing
