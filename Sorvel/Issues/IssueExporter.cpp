/*
 * Turns the problems of one operation into a CSV table or a plain-text report and delivers it to a
 * file or the clipboard. What is needed from the record is taken on the calling thread first, so
 * the background closures never touch the record itself. Both routes then call explained() before
 * formatting, because text() and csv() print whatever explanation each problem shows at that
 * moment. The file route goes on through data() to the write, the clipboard route uses text()
 * alone. Dialogs, banners and the clipboard are handled back on the main thread.
 */
#include "Sorvel/Issues/IssueExporter.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/FileList/DateDisplay.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/SecretText.h"
#include "SorvelCore/Diagnostics/FullExplanation.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::app::IssueExporter {

namespace {

// Exported text never carries the password of a URL, whatever a problem's message quoted.
std::string safe(std::string_view text)
{
    return SecretText::withoutPasswords(text);
}

// Anything finer than a millisecond is dropped. fromMSecsSinceEpoch without a zone gives local
// time, so exported dates follow the system's time zone.
QDateTime localTime(const Date& date)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// The result follows the user's locale and may itself contain the separator; line() quotes it then
// like any other field.
std::string rowDate(const Date& date)
{
    QLocale locale;
    auto when = localTime(date);
    return (locale.toString(when.date(), QLocale::ShortFormat) + " " +
            locale.toString(when.time(), DateDisplay::mediumTimeFormat(locale)))
        .toStdString();
}

// Callers pass raw values, since each field goes through csvField here. An empty field still keeps
// its place: "a", "", "b" with ";" gives a;;b and CR LF.
std::string line(const std::vector<std::string>& fields, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += csvField(fields[i], separator);
    }
    return out + "\r\n";
}

std::string formatName(Format format)
{
    return format == Format::text ? "text" : "csv";
}

} // namespace

// Works on a list of its own, taken by value, so a caller that still needs its problems passes a
// copy and one that doesn't moves them in.
std::vector<ExplainedIssue> explained(std::vector<ExplainedIssue> problems)
{
    for (auto& problem : problems) {
        if (!problem.explanation) {
            problem.explanation = core::ErrorExplainer::explain(problem.issue, problem.presentation);
        }
    }
    return problems;
}

std::string csvSeparator()
{
    // Where 1,5 is a number, a comma between fields would be ambiguous, and spreadsheets in such
    // locales expect the semicolon.
    return QLocale().decimalPoint() == QStringLiteral(",") ? ";" : ",";
}

// The apostrophe goes in before the quoting test, so it ends up inside the quotes. With ";" as
// separator, =A1;"x" first becomes '=A1;"x" and then "'=A1;""x""".
std::string csvField(std::string_view value, std::string_view separator)
{
    std::string field(value);
    // A spreadsheet runs a cell that begins like a formula; the apostrophe makes it text.
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                           field[0] == '\t' || field[0] == '\r')) {
        field.insert(0, 1, '\'');
    }
    if (field.find(separator) == std::string::npos && field.find_first_of("\"\n\r") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    // Going byte by byte is fine for UTF-8, as the byte of a double quote never occurs inside a
    // multi-byte character.
    for (char c : field) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string csv(const std::vector<ExplainedIssue>& problems, const std::string& separator)
{
    std::vector<std::string> titles;
    // This order fixes the columns: the row built below has to list its nine values in the same
    // order, or they land under the wrong titles.
    for (const auto* title : {"File", "Source path", "Destination", "Step", "Problem", "Explanation",
                              "Suggested solution", "Technical detail", "Date"}) {
        titles.push_back(L(title).toStdString());
    }
    std::string out = line(titles, separator);
    for (const auto& problem : problems) {
        const auto& issue = problem.issue;
        const auto& shown = problem.shown();
        // A missing destination or suggestion becomes an empty field, so the later columns don't
        // shift. safe() runs first and line() quotes what it returns.
        out += line({safe(RemotePath::lastComponent(issue.sourcePath)), safe(issue.sourcePath),
                     safe(issue.destinationPath.value_or("")), core::ErrorExplainer::stageLabel(issue.stage),
                     safe(shown.title), safe(shown.explanation), safe(shown.suggestion.value_or("")),
                     safe(shown.technical), rowDate(issue.date)},
                    separator);
    }
    return out;
}

std::string text(const std::vector<ExplainedIssue>& problems, const QString& title, bool deletion)
{
    QLocale locale;
    auto now = QDateTime::currentDateTime();
    auto exported = locale.toString(now.date(), DateDisplay::mediumDateFormat(locale)) + " " +
                    locale.toString(now.time(), DateDisplay::shortTimeFormat(locale));
    std::string out;
    // Ends each line with a bare LF, unlike the CSV. It adds no indent, so indented lines append
    // that to the text just before calling it.
    auto add = [&out](const QString& text) { out += text.toStdString() + "\n"; };
    add(deletion ? L("Sorvel — deletion problems") : L("Sorvel — transfer problems"));
    add(L("Operation: %@", safe(title.toStdString())));
    add(L("Exported: %@", exported));
    add(L("%d problem(s)", Count{static_cast<std::int64_t>(problems.size())}));
    const std::string indent = "   ";
    int number = 0;
    for (const auto& problem : problems) {
        const auto& issue = problem.issue;
        const auto& shown = problem.shown();
        out += "\n";
        // The number is raised before it is printed, so the list starts at 1, as in "1. a.txt — "
        // and the problem's title.
        out += std::to_string(++number) + ". " + safe(RemotePath::lastComponent(issue.sourcePath)) + " — " +
               safe(shown.title) + "\n";
        out += indent;
        add(L("Source: %@", safe(issue.sourcePath)));
        // Without a destination the whole line is left out, where the CSV keeps an empty column;
        // the solution below is treated alike.
        if (issue.destinationPath) {
            out += indent;
            add(L("Destination: %@", safe(*issue.destinationPath)));
        }
        out += indent;
        add(L("Step: %@", core::ErrorExplainer::stageLabel(issue.stage)));
        out += indent;
        add(L("Explanation: %@", safe(shown.explanation)));
        if (shown.suggestion) {
            out += indent;
            add(L("Solution: %@", safe(*shown.suggestion)));
        }
        out += indent;
        add(L("Technical detail: %@", safe(shown.technical)));
    }
    return out;
}

Bytes data(const std::vector<ExplainedIssue>& problems, const QString& title, bool deletion, Format format)
{
    // The mark in front lets Excel recognise the CSV as UTF-8; without it, names with accents can
    // come out garbled.
    std::string bytes = format == Format::text ? text(problems, title, deletion)
                                               : "\xEF\xBB\xBF" + csv(problems, csvSeparator());
    return Bytes(bytes.begin(), bytes.end());
}

bool isDeletionList(const OperationRecord& record)
{
    auto kind = record.kind();
    return kind == OperationRecord::Kind::delete_ || kind == OperationRecord::Kind::trash;
}

// Ends in .csv because the save dialog starts on the CSV filter. The UTC date can differ from the
// local one: at 23:30 five hours behind UTC, the name already carries tomorrow's date.
QString proposedName(bool deletion)
{
    auto today = QDateTime::currentDateTimeUtc().date().toString(QStringLiteral("yyyy-MM-dd"));
    return (deletion ? L("Deletion problems %@", today) : L("Transfer problems %@", today)) + ".csv";
}

// Only the last extension is replaced: list.tar.gz becomes list.tar.txt, while .hidden becomes
// .hidden.txt.
QString renamedFor(const QString& name, Format format)
{
    auto base = name;
    auto dot = base.lastIndexOf('.');
    // A leading dot names a hidden file, not an extension.
    if (dot > 0) {
        base.truncate(dot);
    }
    return base + (format == Format::text ? QStringLiteral(".txt") : QStringLiteral(".csv"));
}

namespace {

void writeProblems(std::vector<ExplainedIssue> problems, const QString& title, bool deletion, Format format,
                   const std::string& path, std::function<void(std::exception_ptr)> done)
{
    // A default stop_token has no stop source behind it, so an export that has begun can't be
    // cancelled through it.
    runOffMainThread(
        std::stop_token{},
        [problems = std::move(problems), title, deletion, format, path]() mutable {
            auto full = explained(std::move(problems));
            auto bytes = data(full, title, deletion, format);
            // The view only points into `bytes`, which lives until this closure ends. Mode 0644
            // lets the owner write and everybody read.
            platform::writeDocument(
                path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644);
            // Comes after the write, so an exception thrown there skips this entry.
            Log::info(LogCategory::transfer, "Problems exported",
                      LogParams{{"count", std::to_string(full.size())},
                                {"format", formatName(format)},
                                {"path", path}});
        },
        [done = std::move(done)](Outcome<void> written) {
            // `done` may be empty. Otherwise it gets a null pointer on success.
            if (done) {
                done(written.error());
            }
        });
}

} // namespace

void write(const OperationRecord& record, Format format, const std::string& path,
           std::function<void(std::exception_ptr)> done)
{
    writeProblems(record.issues(), record.title(), isDeletionList(record), format, path, std::move(done));
}

// Returns as soon as the dialog is open; the rest happens in the two connected handlers. The
// dialog lives on the heap for that reason and deletes itself on closing.
void exportProblems(const OperationRecord& record, QWidget* window)
{
    auto deletion = isDeletionList(record);
    auto* dialog = new QFileDialog(window, L("Export the List of Problems"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog everywhere: the format choice renames the proposed file as the user switches.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, L("Export"));
    dialog->setLabelText(QFileDialog::FileType, L("Format:"));
    // The handlers below compare with filters[1], so the text filter has to stay second; whatever
    // else is selected counts as CSV. They capture this list because the labels are translated.
    const QStringList filters{L("CSV (Excel, Numbers)") + " (*.csv)", L("Text report") + " (*.txt)"};
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters[0]);
    dialog->selectFile(proposedName(deletion));
    QPointer<QFileDialog> guard(dialog);
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [guard, filters](const QString& filter) {
        if (!guard) {
            return;
        }
        // value(0) gives an empty string when nothing is selected. Only the file name is passed
        // on, so list.csv turns into list.txt within the folder the dialog is showing.
        auto chosen = guard->selectedFiles().value(0);
        auto name = chosen.isEmpty() ? QString() : QFileInfo(chosen).fileName();
        guard->selectFile(renamedFor(name, filter == filters[1] ? Format::text : Format::csv));
    });
    // The record may end before the dialog does: its problems are taken now.
    QObject::connect(
        dialog, &QFileDialog::fileSelected, dialog,
        [guard, filters, problems = record.issues(), title = record.title(), deletion](const QString& file) {
            if (file.isEmpty()) {
                return;
            }
            // The selected filter decides the format, not the extension in the name.
            auto format = guard && guard->selectedNameFilter() == filters[1] ? Format::text : Format::csv;
            auto path = QDir::cleanPath(file).toStdString();
            // `path` is captured by value, since the write finishes after this handler has
            // returned.
            writeProblems(problems, title, deletion, format, path, [path](std::exception_ptr error) {
                if (error) {
                    ErrorCenter::shared().report(error, L("Cannot export the list"),
                                                 TransferIssue::Operation::export_, FileLocation::local(path),
                                                 std::nullopt, TransferIssue::Stage::writeDestination,
                                                 std::nullopt);
                }
            });
        });
    // With a parent, only that window is to be blocked while the dialog is up.
    if (window != nullptr) {
        dialog->setWindowModality(Qt::WindowModal);
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
    }
    dialog->open();
}

void copyToPasteboard(const OperationRecord& record)
{
    auto problems = record.issues();
    auto title = record.title();
    auto deletion = isDeletionList(record);
    // Carries the count along with the text, because the explained list is gone once the
    // background closure returns.
    struct Report {
        QString text;
        std::size_t count = 0;
    };
    runOffMainThread(
        std::stop_token{},
        [problems = std::move(problems), title, deletion]() mutable {
            auto full = explained(std::move(problems));
            return Report{QString::fromStdString(text(full, title, deletion)), full.size()};
        },
        [](Outcome<Report> report) {
            // On failure the clipboard keeps what it held before.
            if (!report.succeeded()) {
                return;
            }
            // Qt's clipboard belongs to the GUI thread, which is why this is done here and not in
            // the closure above.
            QGuiApplication::clipboard()->setText(report.value().text);
            Log::info(LogCategory::transfer, "Problems copied",
                      LogParams{{"count", std::to_string(report.value().count)}});
        });
}

} // namespace sorvel::app::IssueExporter
