// The export of an operation's problems: the CSV byte for byte in an English and a German locale and
// read back by Python's csv module, formulas kept as text, the text report, the proposed names and the
// format switch, and a folder that cannot be written, which keeps the old file and shows a banner.
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLocale>
#include <gtest/gtest.h>

#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Issues/IssueExporter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "tests/Sorvel/AppTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace std::chrono_literals;

namespace {

// 2026-12-19 15:04:05 UTC.
const Date when = Date(std::chrono::seconds(1797692645));

ExplainedIssue problem(std::string source, std::optional<std::string> destination, TransferIssue::Stage stage,
                       std::string title, std::string explanation, std::optional<std::string> suggestion)
{
    auto issue = TransferIssue::posix(ENOSPC, stage, std::move(source), std::move(destination));
    issue.date = when;
    core::IssueExplanation full;
    full.title = std::move(title);
    full.explanation = std::move(explanation);
    full.suggestion = std::move(suggestion);
    full.technical = "POSIX 28 (ENOSPC)";
    return {issue, core::ExplainPresentation::listed(), full, full, false};
}

std::vector<ExplainedIssue> sample()
{
    return {problem("/data/q1, final.txt", "/backup/q1, final.txt", TransferIssue::Stage::writeDestination,
                    "Disk full", "Say \"no\" to\nmore", "=1+1"),
            problem("/data/report", std::nullopt, TransferIssue::Stage::readSource, "@home", "-5 items",
                    std::nullopt)};
}

// The locale and time zone of one test; both come back after it.
class ExportLocale {
public:
    explicit ExportLocale(const char* name) : old_(QLocale())
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        if (const char* tz = std::getenv("TZ")) {
            oldZone_ = tz;
        }
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~ExportLocale()
    {
        QLocale::setDefault(old_);
        oldZone_ ? ::setenv("TZ", oldZone_->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

private:
    QLocale old_;
    std::optional<std::string> oldZone_;
};

std::string asText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(IssueExporter, TheCSVIsByteExactInEnglishAndGermanAndKeepsFormulasAsText)
{
    struct Case {
        const char* locale;
        std::string expected;
    };
    const Case cases[] = {
        {"en_US",
         "\xEF\xBB\xBF"
         "File,Source path,Destination,Step,Problem,Explanation,Suggested solution,Technical detail,Date\r\n"
         "\"q1, final.txt\",\"/data/q1, final.txt\",\"/backup/q1, final.txt\",Writing the destination,Disk "
         "full,"
         "\"Say \"\"no\"\" to\nmore\",'=1+1,POSIX 28 (ENOSPC),12/19/26 3:04:05 PM\r\n"
         "report,/data/report,,Reading the source,'@home,'-5 items,,POSIX 28 (ENOSPC),12/19/26 3:04:05 "
         "PM\r\n"},
        {"de_DE",
         "\xEF\xBB\xBF"
         "File;Source path;Destination;Step;Problem;Explanation;Suggested solution;Technical detail;Date\r\n"
         "q1, final.txt;/data/q1, final.txt;/backup/q1, final.txt;Writing the destination;Disk full;"
         "\"Say \"\"no\"\" to\nmore\";'=1+1;POSIX 28 (ENOSPC);19.12.26 15:04:05\r\n"
         "report;/data/report;;Reading the source;'@home;'-5 items;;POSIX 28 (ENOSPC);19.12.26 15:04:05\r\n"},
    };
    for (const auto& c : cases) {
        ExportLocale locale(c.locale);
        auto bytes = asText(IssueExporter::data(sample(), "Copy", false, IssueExporter::Format::csv));
        EXPECT_EQ(bytes, c.expected) << c.locale;

        // What a spreadsheet's reader makes of it: the same nine values, the formula a text.
        sorvel::testing::ScratchDir scratch;
        auto path = scratch.path() + "/problems.csv";
        std::ofstream(path, std::ios::binary) << bytes;
        auto separator = IssueExporter::csvSeparator();
        auto result =
            sorvel::testing::runTool({"python3", "-c",
                                      "import csv,json,sys\n"
                                      "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                      "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n",
                                      path, separator},
                                     {});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(
            result.output.find(R"(["q1, final.txt", "/data/q1, final.txt", "/backup/q1, final.txt", )"
                               R"("Writing the destination", "Disk full", "Say \"no\" to\nmore", "'=1+1", )"),
            std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find(
                      R"(["report", "/data/report", "", "Reading the source", "'@home", "'-5 items", "", )"),
                  std::string::npos)
            << result.output;
    }
}

TEST(IssueExporter, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    struct Case {
        const char* value;
        const char* separator;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", ",", "plain"},
        {"a,b", ",", "\"a,b\""},
        {"a,b", ";", "a,b"},
        {"a;b", ";", "\"a;b\""},
        {"say \"hi\"", ";", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", ",", "\"two\r\nlines\""},
        {"=SUM(A1)", ",", "'=SUM(A1)"},
        {"+1", ",", "'+1"},
        {"-1,5", ";", "'-1,5"},
        {"-1,5", ",", "\"'-1,5\""},
        {"@x", ",", "'@x"},
        {"\tx", ",", "'\tx"},
        {"\rx", ",", "\"'\rx\""},
        {"a=b", ",", "a=b"},
        {"", ",", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IssueExporter::csvField(c.value, c.separator), c.expected) << c.value;
    }
}

TEST(IssueExporter, AnEmptyListIsTheTitleLineOrTheFourHeadLines)
{
    ExportLocale locale("en_US");
    EXPECT_EQ(
        asText(IssueExporter::data({}, "Copy", false, IssueExporter::Format::csv)),
        "\xEF\xBB\xBF"
        "File,Source path,Destination,Step,Problem,Explanation,Suggested solution,Technical detail,Date\r\n");
    auto report = IssueExporter::text({}, "Moving “a” to the Trash", true);
    auto lines = QString::fromStdString(report).split('\n');
    ASSERT_EQ(lines.size(), 5) << report;
    EXPECT_EQ(lines[0], "Sorvel — deletion problems");
    EXPECT_EQ(lines[1], "Operation: Moving “a” to the Trash");
    EXPECT_TRUE(lines[2].startsWith("Exported: ")) << report;
    EXPECT_EQ(lines[3], "0 problems");
    EXPECT_EQ(lines[4], "");
}

TEST(IssueExporter, TheTextReportNumbersEachProblemWithItsOptionalLines)
{
    ExportLocale locale("en_US");
    auto report = IssueExporter::text(sample(), "Copying 2 items", false);
    auto head = report.substr(0, report.find("\n\n"));
    EXPECT_TRUE(head.starts_with("Sorvel — transfer problems\nOperation: Copying 2 items\nExported: "))
        << report;
    EXPECT_TRUE(head.ends_with("\n2 problems")) << report;
    EXPECT_EQ(report.substr(report.find("\n\n")), "\n\n"
                                                  "1. q1, final.txt — Disk full\n"
                                                  "   Source: /data/q1, final.txt\n"
                                                  "   Destination: /backup/q1, final.txt\n"
                                                  "   Step: Writing the destination\n"
                                                  "   Explanation: Say \"no\" to\nmore\n"
                                                  "   Solution: =1+1\n"
                                                  "   Technical detail: POSIX 28 (ENOSPC)\n"
                                                  "\n"
                                                  "2. report — @home\n"
                                                  "   Source: /data/report\n"
                                                  "   Step: Reading the source\n"
                                                  "   Explanation: -5 items\n"
                                                  "   Technical detail: POSIX 28 (ENOSPC)\n");
}

TEST(IssueExporter, APasswordInAProblemReachesNoExport)
{
    auto leaky = problem("smb://ann:s3cret@nas/a.txt", std::nullopt, TransferIssue::Stage::remote, "Refused",
                         "smb://ann:s3cret@nas refused", std::nullopt);
    for (auto format : {IssueExporter::Format::csv, IssueExporter::Format::text}) {
        auto bytes = asText(IssueExporter::data({leaky}, "Copy from smb://ann:s3cret@nas", false, format));
        EXPECT_EQ(bytes.find("s3cret"), std::string::npos) << bytes;
        EXPECT_NE(bytes.find("smb://ann@nas"), std::string::npos) << bytes;
    }
}

TEST(IssueExporter, NamesAndFormatsOfTheSaveDialog)
{
    auto today = QDateTime::currentDateTimeUtc().date().toString("yyyy-MM-dd");
    EXPECT_EQ(IssueExporter::proposedName(false), "Transfer problems " + today + ".csv");
    EXPECT_EQ(IssueExporter::proposedName(true), "Deletion problems " + today + ".csv");
    struct Case {
        const char* name;
        IssueExporter::Format format;
        const char* expected;
    };
    using F = IssueExporter::Format;
    const Case cases[] = {
        {"Transfer problems 2026-12-19.csv", F::text, "Transfer problems 2026-12-19.txt"},
        {"Transfer problems 2026-12-19.txt", F::csv, "Transfer problems 2026-12-19.csv"},
        {"mine.numbers", F::text, "mine.txt"},
        {"no extension", F::csv, "no extension.csv"},
        {".hidden", F::text, ".hidden.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IssueExporter::renamedFor(c.name, c.format), c.expected) << c.name;
    }

    OperationRecord trash("Moving “a” to the Trash", OperationRecord::Kind::trash);
    OperationRecord compress("Compressing “a”", std::nullopt);
    OperationRecord copy("Copying “a”", OperationRecord::Kind::copy);
    EXPECT_TRUE(IssueExporter::isDeletionList(trash));
    EXPECT_FALSE(IssueExporter::isDeletionList(compress));
    EXPECT_FALSE(IssueExporter::isDeletionList(copy));
}

TEST(IssueExporter, TheDialogWritesTheChosenFormatAndAnUnwritableFolderKeepsTheOldFile)
{
    if (sorvel::testing::ranAsNobody()) {
        return;
    }
    sorvel::testing::ScratchDir scratch;
    OperationRecord record("Copying “a”", OperationRecord::Kind::copy);
    record.add(TransferIssue::posix(EACCES, TransferIssue::Stage::readSource, scratch.path() + "/a"));

    auto chooseIn = [&](const std::string& path, bool asText) {
        IssueExporter::exportProblems(record, nullptr);
        QFileDialog* dialog = nullptr;
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) {
                dialog = found;
            }
        }
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Export the List of Problems");
        EXPECT_EQ(dialog->nameFilters().size(), 2);
        if (asText) {
            dialog->selectNameFilter(dialog->nameFilters()[1]);
            emit dialog->filterSelected(dialog->nameFilters()[1]);
            EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(".txt"))
                << dialog->selectedFiles().value(0).toStdString();
        }
        dialog->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(dialog, "accept");
        ASSERT_TRUE(waitForPoolIdle(20s));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    chooseIn(scratch.path() + "/list.txt", true);
    auto report = readFile(scratch.path() + "/list.txt");
    EXPECT_TRUE(report.starts_with("Sorvel — transfer problems\n")) << report;
    EXPECT_NE(report.find("1. a — "), std::string::npos) << report;

    auto locked = scratch.path() + "/locked";
    std::filesystem::create_directory(locked);
    std::ofstream(locked + "/list.csv") << "old";
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto before = ErrorCenter::shared().banners().size();
    chooseIn(locked + "/new.csv", false);
    ASSERT_TRUE(sorvel::testing::runEventsUntil(
        [&] { return ErrorCenter::shared().banners().size() > before || before == 4; }));
    EXPECT_EQ(ErrorCenter::shared().banners().back().title, "Cannot export the list");
    EXPECT_EQ(ErrorCenter::shared().banners().back().problem->issue.sourcePath, locked + "/new.csv");
    EXPECT_EQ(readFile(locked + "/list.csv"), "old");
    EXPECT_FALSE(std::filesystem::exists(locked + "/new.csv"));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST(IssueExporter, CopyingPutsTheTextReportOnTheClipboard)
{
    OperationRecord record("Deleting “b”", OperationRecord::Kind::delete_);
    record.add(TransferIssue::posix(EACCES, TransferIssue::Stage::delete_, "/srv/b"));
    QGuiApplication::clipboard()->clear();
    IssueExporter::copyToPasteboard(record);
    ASSERT_TRUE(
        sorvel::testing::runEventsUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    auto text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith("Sorvel — deletion problems\nOperation: Deleting “b”\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("1 problem\n\n1. b — ")) << text.toStdString();
}
