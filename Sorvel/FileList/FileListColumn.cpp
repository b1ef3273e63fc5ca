// The columns' fixed table.
#include "Sorvel/FileList/FileListColumn.h"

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

bool firstClickAscending(FileListColumn column)
{
    return settings(column).firstClickAscending;
}

} // namespace sorvel::app::FileListColumns
