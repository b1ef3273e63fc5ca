#include "SorvelBase/Model/Coding/DateCoding.h"

#include <cstdio>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::DateCoding {

namespace {

using namespace std::chrono;

[[noreturn]] void invalid(std::string_view text)
{
    throw DecodingError("Invalid date \"" + std::string(text) + "\": expected ISO 8601 text.");
}

// Reads `count` decimal digits at `pos`.
int digits(std::string_view text, std::size_t pos, std::size_t count)
{
    if (pos + count > text.size()) {
        invalid(text);
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            invalid(text);
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void expect(std::string_view text, std::size_t pos, char c)
{
    if (pos >= text.size() || text[pos] != c) {
        invalid(text);
    }
}

} // namespace

std::string encode(Date date)
{
    auto ns = time_point_cast<nanoseconds>(date);
    auto day = floor<days>(ns);
    year_month_day ymd{day};
    hh_mm_ss<nanoseconds> time{ns - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string out = buffer;
    if (auto fraction = time.subseconds().count(); fraction != 0) {
        std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(fraction));
        std::string text = buffer;
        while (text.back() == '0') {
            text.pop_back();
        }
        out += text;
    }
    return out + "Z";
}

Date decode(std::string_view text)
{
    int y = digits(text, 0, 4);
    expect(text, 4, '-');
    int mo = digits(text, 5, 2);
    expect(text, 7, '-');
    int d = digits(text, 8, 2);
    expect(text, 10, 'T');
    int h = digits(text, 11, 2);
    expect(text, 13, ':');
    int mi = digits(text, 14, 2);
    expect(text, 16, ':');
    int s = digits(text, 17, 2);
    std::size_t pos = 19;
    nanoseconds fraction{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        long long value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        if (pos == start) {
            invalid(text);
        }
        for (std::size_t n = pos - start; n < 9; ++n) {
            value *= 10;
        }
        fraction = nanoseconds{value};
    }
    minutes offset{0};
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        int oh = digits(text, pos + 1, 2);
        expect(text, pos + 3, ':');
        int om = digits(text, pos + 4, 2);
        if (oh > 23 || om > 59) {
            invalid(text);
        }
        offset = minutes{sign * (oh * 60 + om)};
        pos += 6;
    } else {
        invalid(text);
    }
    if (pos != text.size()) {
        invalid(text);
    }
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) {
        invalid(text);
    }
    auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + fraction - offset;
    return time_point_cast<system_clock::duration>(local);
}

} // namespace sorvel::DateCoding
