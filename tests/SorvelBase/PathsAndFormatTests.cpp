// Application paths, the real home, the sandbox test, formatting and the paste source.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>

#include <QLocale>
#include <gtest/gtest.h>

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Text/Localization.h"

using namespace sorvel;

TEST(AppPaths, SupportFolderFromEnvironment)
{
    std::string base = testing::TempDir() + "/apppaths-" + std::to_string(::getpid()) + "/deep/er";
    ::setenv("SORVEL_APP_SUPPORT", base.c_str(), 1);
    EXPECT_EQ(AppPaths::applicationSupport(), base);
    std::string snapshots = AppPaths::subdirectory("DiskSnapshots");
    struct stat st{};
    ASSERT_EQ(::stat(snapshots.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::setenv("SORVEL_APP_SUPPORT", "", 1);
    EXPECT_NE(AppPaths::applicationSupport(), "");
    EXPECT_TRUE(AppPaths::applicationSupport().ends_with("/Sorvel"));
    ::unsetenv("SORVEL_APP_SUPPORT");
}

TEST(AppPaths, TestsWriteOnlyIntoTheirOwnTemporaryFolder)
{
    // The shared main moves the temporary folder into the run's private one, which goes at the end.
    for (std::string folder : {testing::TempDir(), std::filesystem::temp_directory_path().string() + "/"}) {
        EXPECT_NE(folder, "/tmp/");
        EXPECT_NE(folder.find("/sorvel-test-"), std::string::npos) << folder;
    }
}

TEST(RealHome, TildeRules)
{
    EXPECT_EQ(RealHome::expandingTilde("~", "/home/ann"), "/home/ann");
    EXPECT_EQ(RealHome::expandingTilde("~/Documents", "/home/ann"), "/home/ann/Documents");
    EXPECT_EQ(RealHome::expandingTilde("~ann/x", "/home/ann"), "~ann/x");
    EXPECT_EQ(RealHome::abbreviating("/home/ann", "/home/ann"), "~");
    EXPECT_EQ(RealHome::abbreviating("/home/ann/Music", "/home/ann/"), "~/Music");
    EXPECT_EQ(RealHome::abbreviating("/home/anne/x", "/home/ann"), "/home/anne/x");
    EXPECT_EQ(RealHome::resolve("/container", std::nullopt), "/container");
    EXPECT_EQ(RealHome::resolve("/container", "/home/ann"), "/home/ann");
    EXPECT_FALSE(RealHome::path().empty());
    EXPECT_EQ(FileLocation::home(), FileLocation::local(RealHome::path()));
    EXPECT_FALSE(Sandbox::isActive({}, false));
    EXPECT_TRUE(Sandbox::isActive({{"FLATPAK_ID", ""}}, false));
    EXPECT_TRUE(Sandbox::isActive({}, true));
}

class FormatTest : public testing::Test {
protected:
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        setLocalizationTable({});
    }
};

TEST_F(FormatTest, EnglishAndGerman)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case sizes[] = {{0, "0 bytes"},        {1, "1 byte"},        {999, "999 bytes"},
                          {1000, "1 KB"},        {1499, "1 KB"},       {1500000, "1.5 MB"},
                          {2000000, "2 MB"},     {2250000000, "2.25 GB"}, {999999999, "1 GB"}};
    for (const auto& c : sizes) {
        EXPECT_EQ(Format::bytes(c.bytes), c.text) << c.bytes;
    }
    EXPECT_EQ(Format::byteDelta(0), "0");
    EXPECT_EQ(Format::byteDelta(2000), "+2 KB");
    EXPECT_EQ(Format::byteDelta(-2000), "\u22122 KB");
    EXPECT_EQ(Format::rate(1500.9), "2 KB/s");
    EXPECT_EQ(Format::count(1234567), "1,234,567");
    EXPECT_EQ(Format::percent(0.125, 1), "12.5%");
    EXPECT_EQ(Format::duration(-5), "0s");
    EXPECT_EQ(Format::duration(42), "42s");
    EXPECT_EQ(Format::duration(59.9), "59s");
    EXPECT_EQ(Format::duration(60), "1m");
    EXPECT_EQ(Format::duration(150), "2m 30s");
    EXPECT_EQ(Format::duration(3600), "1h");
    EXPECT_EQ(Format::duration(3900), "1h 5m");

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Format::bytes(1500000), "1,5 MB");
    EXPECT_EQ(Format::count(1234567), "1.234.567");
    EXPECT_EQ(Format::percent(0.125, 1), "12,5\u00A0%");
}

TEST_F(FormatTest, SizesMoveUpAUnitWhenTheirRoundedNumberReachesAThousand)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case sizes[] = {{999'499, "999 KB"},          {999'500, "1 MB"},           {999'949'999, "999.9 MB"},
                          {999'950'000, "1 GB"},         {999'995'000'000, "1 TB"},   {-999'500, "-1 MB"},
                          {999'994'999'999, "999.99 GB"}};
    for (const auto& c : sizes) {
        EXPECT_EQ(Format::bytes(c.bytes), c.text) << c.bytes;
    }
}

TEST_F(FormatTest, UnitWordsAndDurationsComeFromTheLocalisationTable)
{
    using Text = std::function<std::string()>;
    struct Case {
        QLocale locale;
        std::map<std::string, std::string> table;
        std::vector<std::pair<Text, std::string>> expected;
    };
    const Case cases[] = {
        {QLocale(QLocale::French, QLocale::France),
         {{"%@ bytes", "%@ octets"}, {"%@ KB", "%@ ko"}, {"%@ MB", "%@ Mo"}, {"%@m %@s", "%@ min %@ s"},
          {"%@h %@m", "%@ h %@ min"}},
         {{[] { return Format::bytes(999); }, "999 octets"},
          {[] { return Format::bytes(1'500'000); }, "1,5 Mo"},
          {[] { return Format::rate(2'000); }, "2 ko/s"},
          {[] { return Format::duration(150); }, "2 min 30 s"},
          {[] { return Format::duration(3900); }, "1 h 5 min"},
          // French numbers group with U+202F, and the percent sign stands apart by the same space.
          {[] { return Format::count(1234); }, "1\u202F234"},
          {[] { return Format::percent(0.125, 1); }, "12,5\u202F%"}}},
        {QLocale(QLocale::German, QLocale::Germany),
         {{"%@ bytes", "%@ Byte"}, {"%@m %@s", "%@ Min. %@ Sek."}},
         {{[] { return Format::bytes(12); }, "12 Byte"},
          {[] { return Format::bytes(2'250'000'000); }, "2,25 GB"},
          {[] { return Format::duration(150); }, "2 Min. 30 Sek."},
          {[] { return Format::percent(0.125, 1); }, "12,5\u00A0%"}}},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        setLocalizationTable(c.table);
        for (const auto& [text, expected] : c.expected) {
            EXPECT_EQ(text(), expected) << c.locale.name().toStdString();
        }
    }
}

TEST_F(FormatTest, PermissionsAndPasteSource)
{
    EXPECT_EQ(Format::permissions(S_IFREG | 0755), "rwxr-xr-x");
    EXPECT_EQ(Format::permissions(S_IFREG | S_ISUID | 0755), "rwxr-xr-x");
    EXPECT_EQ(Format::permissionsOctal(S_IFREG | 0644), "644");
    EXPECT_EQ(Format::permissionsOctal(S_IFDIR), "0");

    auto none = [](const std::string&) { return false; };
    EXPECT_EQ(PasteSource::choose(true, false, {}, true, none), PasteSource{PasteSource::OwnLocations{}});
    EXPECT_EQ(PasteSource::choose(true, true, {"/a", "/b"}, false, none),
              (PasteSource{PasteSource::FileURLs{{"/a", "/b"}}}));
    EXPECT_EQ(PasteSource::choose(false, false, {"/missing"}, true, none), PasteSource{PasteSource::Promises{}});
    EXPECT_EQ(PasteSource::choose(false, false, {}, true, none), PasteSource{PasteSource::FileURLs{}});
}

TEST_F(FormatTest, WhereText)
{
    const std::string home = "/home/ann";
    EXPECT_EQ(Format::whereText(FileLocation::local("/home/ann/notes.txt"), home), "~");
    EXPECT_EQ(Format::whereText(FileLocation::local("/home/ann/Music/a.mp3"), home), "~/Music");
    EXPECT_EQ(Format::whereText(FileLocation::local("/home/anne/a"), home), "/home/anne");
    EXPECT_EQ(Format::whereText(FileLocation::local("/"), home), "/");
    EXPECT_EQ(Format::whereText(FileLocation::remote(QUuid::createUuid(), "/home/ann/x"), home), "/home/ann");
}
