/*
 * Turns an English text and its arguments into the text shown: the installed lookup supplies a
 * translated template, or the English is used, and a left-to-right scan then fills the
 * placeholders. The lookup is state shared by the whole process, called under a shared lock and
 * replaced under an exclusive one. Each placeholder is parsed into a small description that steers
 * how its argument is rendered.
 */
#include "SorvelBase/Text/Localization.h"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include <QLocale>
#include <QString>

namespace sorvel {

namespace {

std::shared_mutex lookupMutex;
// Callers hold lookupMutex, shared to call the lookup and exclusive to replace it, for as long as
// they use the reference.
LocalizationLookup& activeLookup()
{
    static LocalizationLookup lookup;
    return lookup;
}

// One placeholder as read from a template.
struct Conversion {
    std::optional<std::size_t> position; // the N of "%N$…", 1-based
    int precision = -1;                  // -1: the conversion's default
    char kind = '@';                     // '@' text, 'd' integer, 'f' / 'e' / 'g' floating point
    std::size_t length = 0;              // characters of the template it spans, from the "%"
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads "%[N$][.P][length]conv" at `start`; none when the sequence is not one of ours.
std::optional<Conversion> readConversion(std::string_view templ, std::size_t start)
{
    Conversion conversion;
    std::size_t i = start + 1;
    // Reading stops once the value reaches 100000, so a long run of digits cannot overflow; any
    // digits left over fail the checks below and the whole sequence is refused.
    auto number = [&](std::size_t& at) {
        std::size_t value = 0;
        while (at < templ.size() && isDigit(templ[at]) && value < 100000) {
            value = value * 10 + static_cast<std::size_t>(templ[at] - '0');
            ++at;
        }
        return value;
    };
    if (i < templ.size() && isDigit(templ[i])) {
        std::size_t j = i;
        std::size_t value = number(j);
        // Digits directly after the "%" count only as a position, so a width as in "%5d" is
        // refused. Refusing 0 keeps the later subtraction of 1 from wrapping round.
        if (j >= templ.size() || templ[j] != '$' || value == 0) {
            return std::nullopt;
        }
        conversion.position = value;
        i = j + 1;
    }
    if (i < templ.size() && templ[i] == '.') {
        ++i;
        conversion.precision = static_cast<int>(std::min<std::size_t>(number(i), 64));
    }
    // The modifiers change nothing, since the argument knows its own type: "%lld" is read as "%d"
    // with a length of 4.
    while (i < templ.size() && std::string_view("lqzjth").find(templ[i]) != std::string_view::npos) {
        ++i;
    }
    if (i >= templ.size()) {
        return std::nullopt;
    }
    switch (templ[i]) {
    case '@':
    case 's':
        conversion.kind = '@';
        break;
    case 'd':
    case 'i':
    case 'u':
        conversion.kind = 'd';
        break;
    case 'f':
    case 'F':
        conversion.kind = 'f';
        break;
    case 'e':
    case 'E':
        conversion.kind = 'e';
        break;
    case 'g':
    case 'G':
        conversion.kind = 'g';
        break;
    default:
        return std::nullopt;
    }
    conversion.length = i + 1 - start;
    return conversion;
}

QLocale formattingLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

std::string render(const FormatArgument& argument, const Conversion& conversion, const QLocale& locale)
{
    struct Visitor {
        const Conversion& conversion;
        const QLocale& locale;
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(Count count) const
        {
            // A fresh QLocale keeps the grouping that the passed one omits, so 1234 becomes
            // "1,234" in US English. With a floating-point conversion the count goes on as a plain
            // double, without grouping.
            if (conversion.kind == '@' || conversion.kind == 'd') {
                return QLocale().toString(static_cast<qlonglong>(count.value)).toStdString();
            }
            return (*this)(static_cast<double>(count.value));
        }
        std::string operator()(std::int64_t number) const
        {
            if (conversion.kind == '@' || conversion.kind == 'd') {
                return locale.toString(static_cast<qlonglong>(number)).toStdString();
            }
            return (*this)(static_cast<double>(number));
        }
        std::string operator()(double number) const
        {
            switch (conversion.kind) {
            // The cast cuts the fraction off towards zero: 2.9 shows as 2.
            case 'd':
                return locale.toString(static_cast<qlonglong>(number)).toStdString();
            case '@':
                return locale.toString(number, 'g', QLocale::FloatingPointShortest).toStdString();
            default:
                return locale
                    .toString(number, conversion.kind, conversion.precision < 0 ? 6 : conversion.precision)
                    .toStdString();
            }
        }
    };
    return std::visit(Visitor{conversion, locale}, argument.value());
}

} // namespace

void setLocalizationLookup(LocalizationLookup lookup)
{
    std::unique_lock lock(lookupMutex);
    activeLookup() = std::move(lookup);
}

void setLocalizationTable(std::map<std::string, std::string> newTable)
{
    if (newTable.empty()) {
        setLocalizationLookup({});
        return;
    }
    // A std::function must be copyable, so its copies share one constant table. The transparent
    // std::less<> lets find take the string_view without building a string for each call.
    auto table = std::make_shared<const std::map<std::string, std::string, std::less<>>>(newTable.begin(),
                                                                                          newTable.end());
    setLocalizationLookup(
        [table](std::string_view english, std::optional<std::int64_t>) -> std::optional<std::string> {
            if (auto it = table->find(english); it != table->end()) {
                return it->second;
            }
            return std::nullopt;
        });
}

std::string localizedTemplate(std::string_view english, std::optional<std::int64_t> count)
{
    // The lookup runs while the shared lock is held, possibly in several threads at once; it must
    // not install another lookup from inside.
    std::shared_lock lock(lookupMutex);
    if (const auto& lookup = activeLookup()) {
        if (auto translated = lookup(english, count)) {
            return std::move(*translated);
        }
    }
    return std::string(english);
}

std::optional<std::int64_t> pluralCount(const std::vector<FormatArgument>& args)
{
    // Argument order decides, not placeholder order; texts and floating-point values are passed
    // over, so ("a.txt", 2.5, 3) gives 3.
    for (const auto& argument : args) {
        if (const auto* number = std::get_if<std::int64_t>(&argument.value())) {
            return *number;
        }
        if (const auto* count = std::get_if<Count>(&argument.value())) {
            return count->value;
        }
    }
    return std::nullopt;
}

std::string formatTemplate(std::string_view templ, const std::vector<FormatArgument>& args)
{
    std::string out;
    out.reserve(templ.size());
    std::optional<QLocale> locale;
    std::size_t next = 0;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (c != '%' || i + 1 >= templ.size()) {
            out += c;
            continue;
        }
        if (templ[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        auto conversion = readConversion(templ, i);
        if (!conversion) {
            out += c;
            continue;
        }
        // A numbered placeholder leaves the running index alone: with the arguments a and b, "%2$@
        // %@" gives "b a".
        std::size_t index = conversion->position ? *conversion->position - 1 : next++;
        if (index < args.size()) {
            if (!locale) {
                locale = formattingLocale();
            }
            // Rendered text goes straight to the output and is not scanned again, so a "%" in a
            // file name stays as it is.
            out += render(args[index], *conversion, *locale);
        }
        i += conversion->length - 1;
    }
    return out;
}

std::string formatTemplate(std::string_view templ, const std::vector<std::string>& args)
{
    // Strings stay texts whatever the placeholder, so "%d" also prints them as they are.
    return formatTemplate(templ, std::vector<FormatArgument>(args.begin(), args.end()));
}

} // namespace sorvel
