// The columns' fixed table.
#include "Sorvel/FileList/FileListColumn.h"

#include <algorithm>
#include <cmath>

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

// The columns but the name give up to `excess` pixels, each in proportion to what it has above its
// floor; what is still to give comes back.
int giveInProportion(const std::vector<FileListColumn>& shown, std::vector<int>& widths,
                     const std::vector<int>& floors, int excess)
{
    int giving = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != FileListColumn::name) {
            giving += std::max(widths[i] - floors[i], 0);
        }
    }
    if (excess <= 0 || giving <= 0) {
        return std::max(excess, 0);
    }
    const double share = std::min(1.0, static_cast<double>(excess) / giving);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != FileListColumn::name) {
            const int room = std::max(widths[i] - floors[i], 0);
            const int given = std::min(room, static_cast<int>(std::ceil(room * share)));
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
    int excess = total - std::max(available, 0);
    for (std::size_t i = 0; i < shown.size() && excess > 0; ++i) {
        if (shown[i] == FileListColumn::name) {
            const int given = std::min(excess, widths[i] - minimums[i]);
            widths[i] -= given;
            excess -= given;
        }
    }
    // The other columns make room for the texts of the dates and sizes first; only a list too narrow
    // for that cuts those too.
    excess = giveInProportion(shown, widths, floors, excess);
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
