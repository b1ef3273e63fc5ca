// The six columns of the file list: their identifiers (which are also the sort keys and the names the
// pane stores for widths and hidden columns), titles and fixed settings.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

namespace sorvel::app {

enum class FileListColumn { name, modified, created, size, kind, origin };

namespace FileListColumns {

inline constexpr std::array<FileListColumn, 6> all{FileListColumn::name,    FileListColumn::modified,
                                                    FileListColumn::created, FileListColumn::size,
                                                    FileListColumn::kind,    FileListColumn::origin};

std::string_view identifier(FileListColumn column);
// None for a text that names no column.
std::optional<FileListColumn> fromIdentifier(std::string_view identifier);
// The localised title: "Name", "Date Modified", "Date Created", "Size", "Kind", "Origin".
QString title(FileListColumn column);
int defaultWidth(FileListColumn column);
int minimumWidth(FileListColumn column);
// The widths of the shown columns, in their order, at their defaults made to fit `available` pixels:
// the columns give way together, each in proportion to its default width, down to its minimum, so
// that the name keeps its share of a narrow list. Columns that fit as they are keep their defaults.
// `needed` gives, for each shown column, the width its usual texts take in the language shown (0, or
// no entry, where none is known): such a column starts at least that wide and gives way below it only
// once the others are at their minimums, so that the room its texts take comes from the others.
std::vector<int> fittedWidths(const std::vector<FileListColumn>& shown, int available,
                              const std::vector<int>& needed = {});
// The longest texts the column's cells usually show, in the language shown: a time of today or of
// yesterday for a date, a size of three digits for the size; none for the other columns.
QStringList usualTexts(FileListColumn column);
// The direction of the first click on the column's header.
bool firstClickAscending(FileListColumn column);
inline int index(FileListColumn column) { return static_cast<int>(column); }

} // namespace FileListColumns

} // namespace sorvel::app
