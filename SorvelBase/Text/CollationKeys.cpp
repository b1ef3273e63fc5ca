#include "SorvelBase/Text/CollationKeys.h"

#include <cstring>

#include <QLocale>
#include <QString>
#include <unicode/ucol.h>

namespace sorvel {

struct CollationKeys::Collator {
    UCollator* handle = nullptr;
    ~Collator()
    {
        if (handle != nullptr) {
            ucol_close(handle);
        }
    }
};

CollationKeys::CollationKeys(const QLocale& locale) : collator_(std::make_unique<Collator>())
{
    // The settings QCollator makes for a case-insensitive, numeric collator, so that an order by these
    // keys is the order its compare() gives.
    const QByteArray name = locale.bcp47Name().replace('-', '_').toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    UCollator* handle = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        return;
    }
    ucol_setAttribute(handle, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(handle, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(handle, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(handle, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        ucol_close(handle);
        return;
    }
    collator_->handle = handle;
}

CollationKeys::~CollationKeys() = default;

void CollationKeys::reserve(std::size_t texts)
{
    starts_.reserve(texts);
    // Names of files run to some 20 characters, and their keys to about as many bytes.
    bytes_.reserve(texts * 24);
}

std::size_t CollationKeys::add(std::string_view utf8)
{
    return add(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::size_t CollationKeys::add(QStringView text)
{
    const std::size_t start = bytes_.size();
    starts_.push_back(start);
    if (collator_->handle == nullptr) {
        const QByteArray folded = text.toString().toCaseFolded().toUtf8();
        bytes_.insert(bytes_.end(), folded.begin(), folded.end());
        bytes_.push_back(0);
        return starts_.size() - 1;
    }
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    // A first guess of the key's length, as QCollator makes it; the collator answers the length it needs.
    std::size_t room = 16 + static_cast<std::size_t>(length) + static_cast<std::size_t>(length >> 2);
    for (;;) {
        bytes_.resize(start + room);
        const int32_t needed = ucol_getSortKey(collator_->handle, units, length, bytes_.data() + start,
                                               static_cast<int32_t>(room));
        if (needed <= 0) {
            // No key (the collator failed): an empty key, which collates first.
            bytes_.resize(start);
            bytes_.push_back(0);
            break;
        }
        if (static_cast<std::size_t>(needed) <= room) {
            // The length counts the key's closing zero byte.
            bytes_.resize(start + static_cast<std::size_t>(needed));
            break;
        }
        room = static_cast<std::size_t>(needed);
    }
    return starts_.size() - 1;
}

int CollationKeys::compare(std::size_t a, std::size_t b) const
{
    return std::strcmp(reinterpret_cast<const char*>(bytes_.data() + starts_[a]),
                       reinterpret_cast<const char*>(bytes_.data() + starts_[b]));
}

} // namespace sorvel
