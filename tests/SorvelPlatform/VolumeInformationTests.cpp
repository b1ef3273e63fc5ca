// The volume-information layer: udev's link names, labels and UUIDs by block device, and the sysfs
// facts of a device, on the real /sys and on folders laid out as udev and sysfs lay them out.
#include "SorvelPlatform/Volumes/VolumeInformation.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/Support/ScratchDir.h"

using namespace sorvel::platform;
using sorvel::testing::ScratchDir;
using sorvel::testing::writeFile;

namespace {

// Makes one folder for each prefix that ends at a slash or at the end of the path, so parents come
// before children: "/a/b" gives "/a" at index 2, then "/a/b" at index 4. Starting at 1 skips the
// empty prefix before a leading slash. The results of mkdir are ignored, so folders that already
// exist do no harm, and a real failure shows only in the steps that use the folder.
void mkdirs(const std::string& path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            ::mkdir(path.substr(0, i).c_str(), 0755);
        }
    }
}

// The first block device node of this machine, with its number.
std::pair<std::string, dev_t> someBlockDevice()
{
    for (const char* candidate : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1", "/dev/loop1"}) {
        struct stat st{};
        if (::stat(candidate, &st) == 0 && S_ISBLK(st.st_mode)) {
            // st_rdev is the number of the device the node stands for; st_dev would be that of the
            // file system holding the node.
            return {candidate, st.st_rdev};
        }
    }
    return {"", 0};
}

} // namespace

TEST(PlatformVolumeInformation, LinkNamesDecodeUdevEscapes)
{
    // The doubled backslashes put a literal \x20 into the link name. Hex digits count in either
    // case, an escape that is malformed or cut short stays as it is, and \xff becomes one raw byte
    // even though that is not valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Sorvel\\x20Ext", "Sorvel Ext"},
        {"a\\x2fb\\x5c", "a/b\\"},
        {"UPPER\\x2F", "UPPER/"},
        {"Fotos-\xC3\xA9t\xC3\xA9", "Fotos-\xC3\xA9t\xC3\xA9"},
        {"bad\\xZZ", "bad\\xZZ"},
        {"end\\x2", "end\\x2"},
        {"\\xff", "\xFF"},
    };
    for (const auto& [link, text] : cases) {
        EXPECT_EQ(VolumeInformation::decodeLinkName(link), text) << link;
    }
}

TEST(PlatformVolumeInformation, LabelsAndUUIDsByTheDeviceTheLinksName)
{
    auto [node, device] = someBlockDevice();
    ASSERT_FALSE(node.empty()) << "no block device node to link to";
    ScratchDir dir;
    mkdirs(dir / "disk/by-label");
    mkdirs(dir / "disk/by-uuid");
    ASSERT_EQ(::symlink(node.c_str(), (dir / "disk/by-label/My\\x20Disk").c_str()), 0);
    ASSERT_EQ(::symlink(node.c_str(), (dir / "disk/by-uuid/0123-ABCD").c_str()), 0);
    // A link without a target and a plain file stand among the good links, so the read has to get
    // past both and still find the label and the UUID.
    ASSERT_EQ(::symlink("/nonexistent", (dir / "disk/by-uuid/dangling").c_str()), 0);
    writeFile(dir / "disk/by-label/not-a-device", "x");

    auto information = VolumeInformation::read({dir / "disk", "/sys"});
    EXPECT_EQ(information.label(device), "My Disk");
    EXPECT_EQ(information.uuid(device), "0123-ABCD");
    EXPECT_FALSE(information.label(makedev(0, 77)));

    MountEntry fromNode;
    fromNode.source = node;
    EXPECT_EQ(information.deviceOf(fromNode), device);
    // The source "tmpfs" is no device node, and a minor number alone must not be taken for a block
    // device.
    MountEntry tmpfs;
    tmpfs.source = "tmpfs";
    tmpfs.deviceMinor = 40;
    EXPECT_FALSE(information.deviceOf(tmpfs));

    // Without udev's folders there are no labels, and nothing fails.
    auto none = VolumeInformation::read({dir / "missing", "/sys"});
    EXPECT_FALSE(none.label(device));
}

TEST(PlatformVolumeInformation, RemovableFlagComesFromTheDisk)
{
    ScratchDir dir;
    const std::string sys = dir / "sys";
    // The partition's folder has no "removable" file of its own; the flag lies one level up, in
    // the disk's folder. The "usb1" part of the path is what sets this disk apart from the one on
    // "ata1".
    const std::string usbDisk = sys + "/devices/pci0000:00/0000:00:14.0/usb1/1-1/host6/block/sdb";
    mkdirs(usbDisk + "/sdb1");
    writeFile(usbDisk + "/removable", "1\n");
    writeFile(usbDisk + "/sdb1/partition", "1\n");
    const std::string fixed = sys + "/devices/pci0000:00/0000:00:17.0/ata1/host0/block/sda";
    mkdirs(fixed);
    writeFile(fixed + "/removable", "0\n");
    mkdirs(sys + "/dev/block");
    // sysfs finds a device by its number through dev/block/major:minor, a link to the device's
    // folder. 8:17 leads to sdb1 and 8:0 to sda, while 8:32 gets no link and so must yield no
    // facts.
    ASSERT_EQ(::symlink((usbDisk + "/sdb1").c_str(), (sys + "/dev/block/8:17").c_str()), 0);
    ASSERT_EQ(::symlink(fixed.c_str(), (sys + "/dev/block/8:0").c_str()), 0);

    auto information = VolumeInformation::read({dir / "disk", sys});
    auto partition = information.blockDevice(makedev(8, 17));
    ASSERT_TRUE(partition);
    EXPECT_EQ(partition->name, "sdb1");
    EXPECT_TRUE(partition->removable);
    EXPECT_TRUE(partition->onUSB);
    auto disk = information.blockDevice(makedev(8, 0));
    ASSERT_TRUE(disk);
    EXPECT_EQ(*disk, (BlockDeviceFacts{"sda", false, false}));
    EXPECT_FALSE(information.blockDevice(makedev(8, 32)));
}

TEST(PlatformVolumeInformation, RealDevicesAgreeWithLsblk)
{
    // With -d lsblk lists no partitions, so the names and flags compared are those of whole
    // devices.
    sorvel::testing::ToolResult listed = sorvel::testing::runTool({"lsblk", "-J", "-d", "-o", "NAME,RM,MAJ:MIN"});
    ASSERT_EQ(listed.status, 0) << listed.output;
    auto json = nlohmann::json::parse(listed.output);
    auto information = VolumeInformation::read();
    int compared = 0;
    for (const auto& device : json.at("blockdevices")) {
        const std::string numbers = device.at("maj:min").get<std::string>();
        const auto colon = numbers.find(':');
        // "8:16" has its colon at index 1, which gives major 8 and minor 16.
        const dev_t number = makedev(std::stoul(numbers.substr(0, colon)), std::stoul(numbers.substr(colon + 1)));
        auto facts = information.blockDevice(number);
        ASSERT_TRUE(facts) << numbers;
        EXPECT_EQ(facts->name, device.at("name").get<std::string>());
        EXPECT_EQ(facts->removable, device.at("rm").get<bool>());
        ++compared;
    }
    // An empty list would skip the loop and pass without having compared anything.
    EXPECT_GT(compared, 0);
}
