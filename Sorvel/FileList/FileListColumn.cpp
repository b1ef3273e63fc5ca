// The columns' fixed table.
#include "Sorvel/FileList/FileListColumn.h"

#include <algorithm>
#include <cmath>

#include "Sorvel/State/Localization.h"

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

std::vector<int> fittedWidths(const std::vector<FileListColumn>& shown, int available)
{
    std::vector<int> widths;
    int total = 0;
    for (auto column : shown) {
        widths.push_back(defaultWidth(column));
        total += widths.back();
    }
    int excess = total - std::max(available, 0);
    for (std::size_t i = 0; i < shown.size() && excess > 0; ++i) {
        if (shown[i] == FileListColumn::name) {
            const int given = std::min(excess, widths[i] - minimumWidth(shown[i]));
            widths[i] -= given;
            excess -= given;
        }
    }
    int giving = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != FileListColumn::name) {
            giving += widths[i] - minimumWidth(shown[i]);
        }
    }
    if (excess <= 0 || giving <= 0) {
        return widths;
    }
    const double share = std::min(1.0, static_cast<double>(excess) / giving);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != FileListColumn::name) {
            const int room = widths[i] - minimumWidth(shown[i]);
            widths[i] -= static_cast<int>(std::ceil(room * share));
            widths[i] = std::max(widths[i], minimumWidth(shown[i]));
        }
    }
    return widths;
}

bool firstClickAscending(FileListColumn column)
{
    return settings(column).firstClickAscending;
}

} // namespace sorvel::app::FileListColumns
