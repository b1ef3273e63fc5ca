// The disk-usage model's state: its first target, the volumes and the default volume, the recent
// folders, the volume that holds a path, showing a path, the fixed folder's label and the values
// derived from a held result.
#include <gtest/gtest.h>

#include "tests/SorvelDiskUsageUI/UITestSupport.h"

namespace sorvel::diskusage::testing {
namespace {

using Kind = DiskUsageViewModel::Phase::Kind;

// These tests call the view model as the window would and read back its target, phase, recent
// folders and logged actions. Volumes come from the fixture's scripted source, so a test sets
// volumeList before the call that loads them, and waits for the completion before checking the
// outcome. The source and the log are shared by all models made in one test. Log entries therefore
// add up across models and steps, which is why several checks compare a count with one taken just
// before.
class ViewModelState : public ModelFixture {};

TEST_F(ViewModelState, TheFirstTargetIsTheFixedFolderThenTheInitialPathThenTheBootVolume)
{
    // Both paths are given and the fixed folder wins. Its trailing slash is gone from the target
    // and from the recent folders.
    auto fixed = makeModel(std::string("/home/ann/Projects/"), std::string("/srv/data/"));
    EXPECT_EQ(fixed->target(), DiskUsageTarget::folder("/srv/data"));
    EXPECT_EQ(fixed->recentFolders(), std::vector<std::string>{"/srv/data"});
    EXPECT_TRUE(fixed->isFolderFixed());

    auto initial = makeModel(std::string("/home/ann/./Projects/"));
    // The "." segment and the trailing slash are both removed, so differently spelled paths give
    // an equal target.
    EXPECT_EQ(initial->target(), DiskUsageTarget::folder("/home/ann/Projects"));
    // One change from each of the two models so far, since they write to the same log.
    EXPECT_EQ(actions("targetChange").size(), 2u);

    auto plain = makeModel();
    // Without a path there is no target until the volumes are loaded; scanning such a model needs
    // that load first.
    EXPECT_FALSE(plain->target());
    ASSERT_TRUE(await([&](auto done) { plain->loadVolumes(done); }));
    EXPECT_EQ(plain->target(), DiskUsageTarget::volume(PreviewDiskUsageDataSource::bootVolume().id));
    EXPECT_EQ(plain->phase().kind, Kind::idle);
    EXPECT_EQ(actions("volumesLoaded").back().params->at("count"), "2");

    // Without a boot volume the first one is the default.
    source->volumeList = std::vector<DiskVolume>{volumeAt("a", "/media/a"), volumeAt("b", "/media/b")};
    auto other = makeModel();
    ASSERT_TRUE(await([&](auto done) { other->loadVolumes(done); }));
    EXPECT_EQ(other->target(), DiskUsageTarget::volume("a"));
}

TEST_F(ViewModelState, LoadingVolumesKeepsAPhaseOtherThanIdle)
{
    auto model = makeModel();
    ASSERT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
    ASSERT_TRUE(scanToEnd(*model));
    ASSERT_EQ(model->phase().kind, Kind::done);
    // Not awaited on purpose: the phase is read right after the call, so a load that briefly moved
    // a finished model to another phase would show here. The awaited load below checks the phase
    // after completion.
    model->loadVolumes();
    EXPECT_EQ(model->phase().kind, Kind::done);
    ASSERT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
    EXPECT_EQ(model->phase().kind, Kind::done);
}

TEST_F(ViewModelState, AVanishedVolumeMovesTheTargetToTheDefaultUnlessNoVolumeIsLeft)
{
    source->volumeList = std::vector<DiskVolume>{volumeAt("root", "/", DiskVolume::Kind::bootContainer),
                                                 volumeAt("usb", "/media/usb")};
    auto model = makeModel();
    ASSERT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
    model->setTarget(DiskUsageTarget::volume("usb"));

    // With an empty list there is no default to move to, so the target stays on usb although that
    // volume is gone.
    source->volumeList = std::vector<DiskVolume>{};
    ASSERT_TRUE(await([&](auto done) { model->volumesChanged(done); }));
    EXPECT_EQ(model->target(), DiskUsageTarget::volume("usb"));

    source->volumeList = std::vector<DiskVolume>{volumeAt("root", "/", DiskVolume::Kind::bootContainer)};
    // Counted after the empty list was handled, so the one extra entry belongs to the move from
    // usb to root.
    const auto before = actions("targetChange").size();
    ASSERT_TRUE(await([&](auto done) { model->volumesChanged(done); }));
    EXPECT_EQ(model->target(), DiskUsageTarget::volume("root"));
    EXPECT_EQ(actions("targetChange").size(), before + 1);
    EXPECT_EQ(actions("volumesChanged").back().params->at("count"), "1");

    // A folder target is left alone.
    model->chooseFolder("/home");
    // The list now holds no volume at or above /home, yet the target stays: a folder is not looked
    // up among the volumes.
    source->volumeList = std::vector<DiskVolume>{volumeAt("usb", "/media/usb")};
    ASSERT_TRUE(await([&](auto done) { model->volumesChanged(done); }));
    EXPECT_EQ(model->target(), DiskUsageTarget::folder("/home"));
}

TEST_F(ViewModelState, RecentFoldersKeepTheFiveNewestAndChoosingTheTargetAgainLogsNoChange)
{
    auto model = makeModel();
    // "/a/" is the same folder as "/a" and moves it to the front instead of adding a second entry:
    // after it the list is /a, /c, /b. Adding /d, /e and /f then pushes out /b, the oldest, and
    // leaves five.
    for (const char* folder : {"/a", "/b", "/c", "/a/", "/d", "/e", "/f"}) {
        model->chooseFolder(folder);
    }
    EXPECT_EQ(model->recentFolders(), (std::vector<std::string>{"/f", "/e", "/d", "/a", "/c"}));
    const auto changes = actions("targetChange").size();
    const auto chosen = actions("chooseFolder").size();
    // The choice itself is logged again, but the target is equal to the old one, so no change is.
    model->chooseFolder("/f");
    EXPECT_EQ(actions("targetChange").size(), changes);
    EXPECT_EQ(actions("chooseFolder").size(), chosen + 1);

    auto fixed = makeModel(std::nullopt, std::string("/srv"));
    // A fixed folder cannot be replaced by choosing another.
    fixed->chooseFolder("/tmp");
    EXPECT_EQ(fixed->target(), DiskUsageTarget::folder("/srv"));
}

TEST_F(ViewModelState, TheVolumeWithTheLongestMatchingMountPointHoldsAPath)
{
    // The root comes first and matches any absolute path, so taking the first match would give the
    // wrong volume for the paths under /Volumes.
    source->volumeList = std::vector<DiskVolume>{volumeAt("root", "/", DiskVolume::Kind::bootContainer),
                                                 volumeAt("back", "/Volumes/Back"), volumeAt("backup", "/Volumes/Backup")};
    struct Case {
        const char* path;
        const char* volume;
    };
    // Matching goes by whole path components. "/Volumes/Backup" begins with the text
    // "/Volumes/Back" but is not inside it, and "/Volumes/Backupx" is inside neither, which leaves
    // the root.
    for (const Case& c : {Case{"/Volumes/Backup/Photos", "backup"}, Case{"/Volumes/Backup", "backup"},
                          Case{"/Volumes/Back/x", "back"}, Case{"/Volumes/Backupx", "root"}, Case{"/etc", "root"}}) {
        SCOPED_TRACE(c.path);
        // A new model for each path, so that a target left by the previous case cannot make this
        // one pass.
        auto model = makeModel();
        ASSERT_TRUE(await([&](auto done) { model->selectContaining(c.path, done); }));
        EXPECT_EQ(model->target(), DiskUsageTarget::volume(c.volume));
        EXPECT_FALSE(model->isScanning());
    }
    // A path no volume holds changes nothing and logs nothing.
    source->volumeList = std::vector<DiskVolume>{volumeAt("usb", "/media/usb")};
    auto model = makeModel();
    const auto before = actions("selectContaining").size();
    // The completion runs even when no volume matches; otherwise this wait would time out.
    ASSERT_TRUE(await([&](auto done) { model->selectContaining("/home/ann", done); }));
    EXPECT_EQ(actions("selectContaining").size(), before);
}

TEST_F(ViewModelState, ShowingAPathTargetsItsVolumeOrFolderAndScansOnlyWhatIsNotHeld)
{
    auto model = makeModel();
    // "/" is a mount point, so it selects the volume, whereas /home/ann/Projects further down is
    // not and becomes a folder target.
    ASSERT_TRUE(await([&](auto done) { model->show("/", done); }));
    EXPECT_EQ(model->target(), DiskUsageTarget::volume(PreviewDiskUsageDataSource::bootVolume().id));
    // The completion of show is not taken as the end of the scan, so the test waits for the result
    // and for the scan task to finish.
    ASSERT_TRUE(waitUntil([&] { return model->result() != nullptr && !model->scanTaskRunning(); }));
    EXPECT_EQ(source->scanCount(), 1);

    // The held result is the target's: no second scan.
    ASSERT_TRUE(await([&](auto done) { model->show("/", done); }));
    EXPECT_FALSE(model->isScanning());
    EXPECT_EQ(source->scanCount(), 1);

    ASSERT_TRUE(await([&](auto done) { model->show("/home/ann/Projects", done); }));
    EXPECT_EQ(model->target(), DiskUsageTarget::folder("/home/ann/Projects"));
    EXPECT_EQ(model->recentFolders().front(), "/home/ann/Projects");
    // A result from the first scan is already held, so a non-null result would prove nothing here;
    // the scan count tells the second scan from the first.
    ASSERT_TRUE(waitUntil([&] { return source->scanCount() == 2 && !model->scanTaskRunning(); }));
    EXPECT_TRUE(model->canRescan());
    // The same folder with a trailing slash still matches the held result, so rescanning stays
    // possible.
    model->setTarget(DiskUsageTarget::folder("/home/ann/Projects/"));
    EXPECT_TRUE(model->canRescan());
}

TEST_F(ViewModelState, DerivedValues)
{
    struct Label {
        const char* path;
        const char* home;
        const char* label;
    };
    // The home folder itself becomes "~", and a slash at the end of home makes no difference.
    // "/home/anna" shares its first letters with "/home/ann" but lies outside it, so it gets its
    // last component, as /srv/Data/Work does.
    for (const Label& c : {Label{"/home/ann", "/home/ann", "~"}, Label{"/home/ann/Projects/x", "/home/ann/", "~/Projects/x"},
                           Label{"/home/anna", "/home/ann", "anna"}, Label{"/srv/Data/Work", "/home/ann", "Work"}}) {
        EXPECT_EQ(DiskUsageViewModel::fixedFolderLabel(c.path, c.home), c.label) << c.path;
    }

    auto model = makeModel();
    EXPECT_EQ(model->noiseThreshold(), 0);
    // With no result the used bytes are 1 and not 0, so a share computed from them never divides
    // by zero.
    EXPECT_EQ(model->usedBytes(), 1);
    EXPECT_FALSE(model->canRescan());
    ASSERT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
    // The source was set up with access granted, and the answer is still true: it depends on the
    // target and not on the current grant.
    EXPECT_TRUE(model->targetNeedsFullDiskAccess());
    model->setTarget(DiskUsageTarget::volume(PreviewDiskUsageDataSource::externalVolume().id));
    EXPECT_FALSE(model->targetNeedsFullDiskAccess());
    auto fixed = makeModel(std::nullopt, std::string("/home/ann"));
    EXPECT_FALSE(fixed->targetNeedsFullDiskAccess());

    // The target is now the external volume, so this scan covers that one and not the boot volume.
    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_EQ(model->usedBytes(), model->result()->tree->consumed(NodeID(0)));
    // One percent in whole bytes: the integer division drops the remainder, so 1,050 used bytes
    // would give 10.
    EXPECT_EQ(model->noiseThreshold(), model->usedBytes() / 100);
}

} // namespace
} // namespace sorvel::diskusage::testing
