// The columns' fixed table.
#include "Sorvel/FileList/FileListColumn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QDateTime>

#include "Sorvel/FileList/DateDisplay.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"

namespace sorvel::app::FileListColumns {

namespace {

struct Settings {
    std::string_view identifier;
    const char* title;
    int defaultWidth;
    int minimumWidth;
    bool firstClickAscending;
};

const Settings& settings(FileListColumn column)
{
    static const std::array<Settings, 6> table{{
        {"name", "Name", 300, 120, true},
        {"modified", "Date Modified", 150, 50, false},
        {"created", "Date Created", 150, 50, true},
        {"size", "Size", 80, 50, false},
        {"kind", "Kind", 130, 50, true},
        {"origin", "Origin", 170, 50, true},
    }};
    return table[static_cast<std::size_t>(index(column))];
}

} // namespace

std::string_view identifier(FileListColumn column)
{
    return settings(column).identifier;
}

std::optional<FileListColumn> fromIdentifier(std::string_view identifier)
{
    for (auto column : all) {
        if (settings(column).identifier == identifier) {
            return column;
        }
    }
    return std::nullopt;
}

QString title(FileListColumn column)
{
    return L(settings(column).title);
}

int defaultWidth(FileListColumn column)
{
    return settings(column).defaultWidth;
}

int minimumWidth(FileListColumn column)
{
    return settings(column).minimumWidth;
}

namespace {

// The columns give up to `excess` pixels between them, each in proportion to its default width and
// down to its floor; the share of a column at its floor goes to the others. What is still to give
// comes back.
int giveInProportion(const std::vector<FileListColumn>& shown, std::vector<int>& widths,
                     const std::vector<int>& floors, int excess)
{
    while (excess > 0) {
        std::int64_t weights = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (widths[i] > floors[i]) {
                weights += defaultWidth(shown[i]);
            }
        }
        if (weights == 0) {
            break;
        }
        // Each share rounded up, so that every round gives at least a pixel while one has room.
        const int round = excess;
        for (std::size_t i = 0; i < shown.size() && excess > 0; ++i) {
            if (widths[i] <= floors[i]) {
                continue;
            }
            const auto share =
                static_cast<int>((std::int64_t{round} * defaultWidth(shown[i]) + weights - 1) / weights);
            const int given = std::min({share, widths[i] - floors[i], excess});
            widths[i] -= given;
            excess -= given;
        }
    }
    return std::max(excess, 0);
}

} // namespace

std::vector<int> fittedWidths(const std::vector<FileListColumn>& shown, int available, const std::vector<int>& needed)
{
    std::vector<int> widths;
    std::vector<int> minimums;
    std::vector<int> floors;
    int total = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int need = i < needed.size() ? needed[i] : 0;
        minimums.push_back(minimumWidth(shown[i]));
        floors.push_back(std::max(minimums.back(), need));
        widths.push_back(std::max(defaultWidth(shown[i]), need));
        total += widths.back();
    }
    // The columns keep their shares of the list, the name its own: each gives way in proportion to its
    // default width, the dates and sizes only down to their texts; only a list too narrow for those
    // cuts them too.
    const int excess = giveInProportion(shown, widths, floors, total - std::max(available, 0));
    giveInProportion(shown, widths, minimums, excess);
    return widths;
}

QStringList usualTexts(FileListColumn column)
{
    switch (column) {
    case FileListColumn::modified:
    case FileListColumn::created: {
        const QDate today = QDate::currentDate();
        QStringList texts;
        for (const QDate& day : {today, today.addDays(-1)}) {
            const auto late = QDateTime(day, QTime(23, 59)).toMSecsSinceEpoch();
            texts << DateDisplay::format(Date(std::chrono::milliseconds(late)), today);
        }
        return texts;
    }
    case FileListColumn::size: {
        QStringList texts;
        for (std::int64_t size : {std::int64_t{999}, std::int64_t{999'400'000}, std::int64_t{999'990'000'000}}) {
            texts << QString::fromStdString(Format::bytes(size));
        }
        return texts;
    }
    default:
        return {};
    }
}

bool firstClickAscending(FileListColumn column)
{
    return settings(column).firstClickAscending;
}

} // namespace sorvel::app::FileListColumns
