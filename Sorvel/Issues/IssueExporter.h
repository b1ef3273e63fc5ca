// The problems of one operation saved for the user, as a CSV file for spreadsheets or a plain-text
// report for people, or the report put on the clipboard. Problems without a full explanation are
// explained afresh, off the main thread, and nothing is stored back into the record.
//
//     IssueExporter::exportProblems(record, window);   // save dialog with the format choice
//     IssueExporter::copyToPasteboard(record);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "Sorvel/Explanations/ExplainedIssue.h"
#include "SorvelBase/Model/Bytes.h"

class QWidget;

namespace sorvel::app {

class OperationRecord;

namespace IssueExporter {

enum class Format { csv, text };

// The problems, each with a full explanation: those that have one unchanged, the others explained
// with their own presentation. Blocking: call it off the main thread.
std::vector<ExplainedIssue> explained(std::vector<ExplainedIssue> problems);

// ";" where the current locale writes decimals with a comma, else ",".
std::string csvSeparator();
// One CSV field: a value that a spreadsheet would take for a formula ("=", "+", "-", "@", tab, CR
// first) gets a leading apostrophe; then a value holding the separator, a double quote, a line feed or a
// carriage return is enclosed in double quotes with its double quotes doubled.
std::string csvField(std::string_view value, std::string_view separator);
// The title line and one line per problem, each ended by CR LF; no byte-order mark.
std::string csv(const std::vector<ExplainedIssue>& problems, const std::string& separator);
std::string text(const std::vector<ExplainedIssue>& problems, const QString& title, bool deletion);
// The file's bytes: the report in UTF-8, or the byte-order mark and the CSV with the locale's separator.
Bytes data(const std::vector<ExplainedIssue>& problems, const QString& title, bool deletion, Format format);

// Whether a record's list is one of deletions (delete or trash) rather than transfers.
bool isDeletionList(const OperationRecord& record);
// The name the save dialog proposes: "Transfer problems 2026-12-19.csv" with today's UTC date.
QString proposedName(bool deletion);
// The name with its extension replaced by the format's ("csv" or "txt"), or given one.
QString renamedFor(const QString& name, Format format);

// Explains, encodes and writes atomically off the main thread, then calls `done` on the main thread
// with the error, if any; a failed write leaves the earlier file at `path` as it was.
void write(const OperationRecord& record, Format format, const std::string& path,
           std::function<void(std::exception_ptr)> done);

// The save dialog, as a sheet of the window when there is one; a failed write shows the banner
// "Cannot export the list".
void exportProblems(const OperationRecord& record, QWidget* window);
void copyToPasteboard(const OperationRecord& record);

} // namespace IssueExporter

} // namespace sorvel::app
