// Property-list values and our own binary property-list ("bplist00") reader and writer, for the tag
// and where-from attributes. The reader takes untrusted bytes: every offset, reference, count, depth
// and size is checked, and bad input gives an error, never an over-read.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace sorvel::platform {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
// Keys in stored order; a binary list may repeat a key, and nothing here merges them.
using PlistDictionary = std::vector<std::pair<std::string, PlistValue>>;

struct PlistDate {
    double secondsSince2001 = 0; // the format's epoch, 2001-01-01 00:00 UTC
    bool operator==(const PlistDate&) const = default;
};
struct PlistData {
    std::vector<std::uint8_t> bytes;
    bool operator==(const PlistData&) const = default;
};
struct PlistUID {
    std::uint64_t value = 0;
    bool operator==(const PlistUID&) const = default;
};

struct PlistValue {
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, PlistData, PlistDate,
                                 PlistUID, PlistArray, PlistDictionary>;
    Storage value;

    PlistValue() = default;
    PlistValue(bool v) : value(v) {}
    PlistValue(std::int64_t v) : value(v) {}
    PlistValue(int v) : value(static_cast<std::int64_t>(v)) {}
    PlistValue(double v) : value(v) {}
    PlistValue(std::string v) : value(std::move(v)) {}
    PlistValue(const char* v) : value(std::string(v)) {}
    PlistValue(PlistData v) : value(std::move(v)) {}
    PlistValue(PlistDate v) : value(v) {}
    PlistValue(PlistUID v) : value(v) {}
    PlistValue(PlistArray v) : value(std::move(v)) {}
    PlistValue(PlistDictionary v) : value(std::move(v)) {}

    const std::string* string() const { return std::get_if<std::string>(&value); }
    const PlistArray* array() const { return std::get_if<PlistArray>(&value); }
    const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&value); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
    // The value of the first entry with this key in a dictionary; none for other values.
    const PlistValue* find(const std::string& key) const;

    bool operator==(const PlistValue&) const = default;
};

class PlistError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace BinaryPlist {

inline constexpr std::size_t maxInputSize = 64 * 1024 * 1024;
inline constexpr int maxDepth = 64;
// Shared references may make a small file decode to a huge tree; this bounds the values built.
inline constexpr std::size_t maxDecodedValues = 1 << 20;
// The same for the bytes of strings and data (texts counted by their stored size): one long text named
// by many references would otherwise decode to gigabytes within the value bound. A quarter of the input
// bound keeps what was read writable again within it, even with texts rewritten as UTF-16.
inline constexpr std::size_t maxDecodedBytes = maxInputSize / 4;

bool looksBinary(const std::uint8_t* data, std::size_t size);
// Throws PlistError for anything that is not a well-formed binary property list.
PlistValue read(const std::vector<std::uint8_t>& bytes);
// Strings that are not ASCII are stored as UTF-16; invalid UTF-8 is replaced with U+FFFD.
std::vector<std::uint8_t> write(const PlistValue& root);

} // namespace BinaryPlist

namespace PropertyList {
// A binary or XML property list; throws PlistError.
PlistValue read(const std::vector<std::uint8_t>& bytes);
// None instead of an error.
std::optional<PlistValue> tryRead(const std::vector<std::uint8_t>& bytes);
} // namespace PropertyList

} // namespace sorvel::platform
