// The inline rename checks of the list and the grid.
#include "Sorvel/FileList/InlineRenameCheck.h"

#include <algorithm>

#include <QLineEdit>
#include <QToolTip>

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::app::InlineRenameCheck {

// Without a selection the span is the cursor position with length 0, so a cursor at 3 is carried
// as {3, 0} and fill() puts it back there.
EditingName editing(const FileLocation& location, const QLineEdit& field)
{
    return {location, field.text(),
            field.hasSelectedText()
                ? std::pair<int, int>{field.selectionStart(), static_cast<int>(field.selectedText().size())}
                : std::pair<int, int>{field.cursorPosition(), 0}};
}

namespace {

// Selects from the end of the span back to its start, where the cursor then stands: a field too narrow
// for the text scrolls to its cursor, and so shows the name from its start.
void selectBackwards(QLineEdit& field, int start, int length)
{
    field.setSelection(start + length, -length);
}

} // namespace

bool fill(QLineEdit& field, const FileItem& item, const QString& text,
          const std::optional<std::pair<int, int>>& selectedSpan)
{
    field.setText(text);
    if (selectedSpan) {
        // The text may be shorter than the one the span came from: {5, 4} on 7 characters becomes
        // {5, 2}, and {9, 3} becomes {7, 0}.
        const int start = std::clamp(selectedSpan->first, 0, static_cast<int>(text.size()));
        const int length = std::clamp(selectedSpan->second, 0, static_cast<int>(text.size()) - start);
        selectBackwards(field, start, length);
        return false;
    }
    int length = static_cast<int>(text.size());
    if (!item.isNavigable()) {
        if (auto extension = RemotePath::splitExtension(text.toStdString()).ext) {
            const auto& bytes = *extension;
            // The extension comes as UTF-8 bytes but the field counts UTF-16 units, so it is
            // converted before measuring. The further 1 is the dot: "report.txt" gives 10 - 3 - 1
            // = 6, selecting "report".
            length = std::max(0, length - static_cast<int>(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).size()) - 1);
        }
    }
    selectBackwards(field, 0, length);
    return true;
}

bool sameName(const QString& typed, const std::string& raw)
{
    // Decoding replaces invalid bytes with U+FFFD, so an untouched field no longer encodes back to
    // `raw`. The second comparison decodes `raw` the same way and still finds them equal.
    return typed.toStdString() == raw || typed == QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// The validator reports a bad name by throwing SorvelError, which is turned into the answer here;
// an exception of an unrelated type passes through to the caller.
bool refuse(QLineEdit& field, const FileLocation& location, const std::string& name)
{
    try {
        FileNameValidator::validate(name);
        return false;
    } catch (const SorvelError& error) {
        Log::info(LogCategory::fileOps, "Inline rename refused",
                  LogParams{{"path", location.path()}, {"reason", error.what()}});
        QString message = QString::fromStdString(error.what()) + QLatin1Char('\n') +
                          L("A name can’t be empty, “.” or “..”, contain “/”, or be longer than 255 bytes.");
        QToolTip::showText(field.mapToGlobal(QPoint(0, field.height())), message, &field);
        return true;
    }
}

} // namespace sorvel::app::InlineRenameCheck
