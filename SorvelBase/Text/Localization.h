// User-visible texts: looked up by their English text in the one translation table of the interface
// language, then formatted with the current locale in the manner of printf.
//
// Writing a text: call L("English text", arguments...) where the text is shown. The English text is its
// own key and needs no table entry; a text without a translation is shown in English. Placeholders:
//   %@        the next argument as text (numbers in their shortest form)
//   %d %i %u  the next argument as an integer (length modifiers l, ll, q, z, j, t, h are accepted)
//   %f %e %g  the next argument as a floating-point number, with an optional precision ("%.1f")
//   %N$@, %N$d, …  the N-th argument (1-based), for translations that reorder the values
//   %%        a single "%"; L always formats, so a literal percent sign in a key is written "%%"
// Numbers use the current locale's digits, sign and decimal separator, without grouping; a Count is an
// integer written with the locale's grouping ("1 234" in French). A missing argument is left out; an
// unknown sequence is copied as it stands.
//
// Counted texts: a text whose translation has plural forms ("Compressing %d items": "… 1 item" and
// "… %d items") takes the form for the first integer or Count among its arguments, by the plural
// rules of the language. The English key is the form for more than one.
//
// Translating: the application installs the lookup of the interface language at start-up
// (Sorvel/State/Translations.h says where the translations live and how to add a language).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace sorvel {

template <typename T>
concept FormatText = std::constructible_from<std::string, const T&> && !std::is_arithmetic_v<T>;
template <typename T>
concept FormatInteger = std::integral<T> && !std::same_as<T, bool>;

namespace counting {
// A number of things, written with the locale's digit grouping; it also chooses the plural form. (Its
// own namespace keeps argument-dependent lookup from offering sorvel::L beside another module's L.)
struct Count {
    std::int64_t value = 0;
};
} // namespace counting
using counting::Count;

// One value for a placeholder: a text, an integer, a floating-point number or a count.
class FormatArgument {
public:
    using Value = std::variant<std::string, std::int64_t, double, Count>;

    template <FormatText T> FormatArgument(const T& text) : value_(std::string(text)) {}
    template <FormatInteger T> FormatArgument(T number) : value_(static_cast<std::int64_t>(number)) {}
    template <std::floating_point T> FormatArgument(T number) : value_(static_cast<double>(number)) {}
    FormatArgument(Count count) : value_(count) {}

    const Value& value() const { return value_; }

private:
    Value value_;
};

// The translated template of an English text, the plural form for `count` where the text has forms;
// none where the language has no translation of it.
using LocalizationLookup =
    std::function<std::optional<std::string>(std::string_view english, std::optional<std::int64_t> count)>;

// Replaces the active lookup; an empty one means English without plural forms.
void setLocalizationLookup(LocalizationLookup lookup);
// Replaces the active lookup with a plain table (English text → translated text). Empty means English.
void setLocalizationTable(std::map<std::string, std::string> table);

// The translated template for an English text, unformatted: the form for `count` where it has forms.
std::string localizedTemplate(std::string_view english, std::optional<std::int64_t> count = std::nullopt);

// The number that chooses a counted text's form: the first integer or Count among the arguments.
std::optional<std::int64_t> pluralCount(const std::vector<FormatArgument>& args);

// Fills the placeholders of a template (see above).
std::string formatTemplate(std::string_view templ, const std::vector<FormatArgument>& args);
std::string formatTemplate(std::string_view templ, const std::vector<std::string>& args);

template <typename... Args> std::string L(std::string_view english, const Args&... args)
{
    std::vector<FormatArgument> arguments{FormatArgument(args)...};
    return formatTemplate(localizedTemplate(english, pluralCount(arguments)), arguments);
}

} // namespace sorvel
