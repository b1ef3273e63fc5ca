// The inline rename checks of the list and the grid.
#include "Sorvel/FileList/InlineRenameCheck.h"

#include <QLineEdit>
#include <QToolTip>

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app::InlineRenameCheck {

bool sameName(const QString& typed, const std::string& raw)
{
    return typed.toStdString() == raw || typed == QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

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
