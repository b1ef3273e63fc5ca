// Display decoding through Qt's UTF-8 decoder, which replaces each invalid sequence with U+FFFD.
#include "SorvelDiskUsage/Support/PathText.h"

#include <QString>

namespace sorvel::diskusage::PathText {

std::string displayText(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

} // namespace sorvel::diskusage::PathText
