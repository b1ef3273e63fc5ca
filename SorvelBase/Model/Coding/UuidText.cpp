#include "SorvelBase/Model/Coding/UuidText.h"

#include <cctype>

#include <QString>

namespace sorvel {

std::string uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<QUuid> uuidFromText(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(QAnyStringView(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size()))));
}

} // namespace sorvel

std::size_t std::hash<QUuid>::operator()(const QUuid& uuid) const noexcept
{
    return static_cast<std::size_t>(qHash(uuid));
}
