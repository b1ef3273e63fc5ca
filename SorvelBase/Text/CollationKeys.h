// The collation keys of many texts, computed once each and held in one block, for sorts that compare
// the same texts over and over. Keys order texts as QCollator does with the same settings (the ICU
// collator below it, set up alike): case-insensitive, digit runs by their value, for one locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class QLocale;
class QStringView;

namespace sorvel {

class CollationKeys {
public:
    // Case-insensitive, numeric collation for `locale`. Without a collator for it (the ICU data missing),
    // texts order by their case-folded code points.
    explicit CollationKeys(const QLocale& locale);
    ~CollationKeys();
    CollationKeys(const CollationKeys&) = delete;
    CollationKeys& operator=(const CollationKeys&) = delete;

    void reserve(std::size_t texts);
    // Keys the text; answers its index (0, 1, 2 … in the order of adding).
    std::size_t add(QStringView text);
    std::size_t add(std::string_view utf8);
    std::size_t size() const { return starts_.size(); }
    // Less than, equal to or greater than 0 as text `a` collates before, with or after text `b`.
    int compare(std::size_t a, std::size_t b) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
    // Every key ends in a zero byte (ICU keys hold none inside), so keys compare as C strings.
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> starts_;
};

} // namespace sorvel
