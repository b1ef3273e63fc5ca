// The one place where numbers become user-visible text, so one quantity reads the same everywhere;
// and the choice of which clipboard content a paste uses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace sorvel {

class FileLocation;

namespace Format {
// Decimal units as file sizes are shown ("999 bytes", "1 KB", "1.5 MB", "2.25 GB"), in the current locale.
std::string bytes(std::int64_t count);
// "0", or "+" / U+2212 followed by the size of the magnitude.
std::string byteDelta(std::int64_t delta);
std::string rate(double bytesPerSecond);
std::string count(std::int64_t value);
std::string percent(double fraction, int digits);
// "42s", "2m 30s", "1h 5m".
std::string duration(double seconds);
std::string permissions(std::uint32_t mode);
std::string permissionsOctal(std::uint32_t mode);
// The folder that holds an item, for the "where" line of its properties; local paths in `home`
// (given without a trailing "/") read "~…".
std::string whereText(const FileLocation& location, const std::string& home);
} // namespace Format

struct PasteSource {
    struct FileURLs {
        std::vector<std::string> paths;
        bool operator==(const FileURLs&) const = default;
    };
    struct OwnLocations {
        bool operator==(const OwnLocations&) const = default;
    };
    struct Promises {
        bool operator==(const Promises&) const = default;
    };
    std::variant<FileURLs, OwnLocations, Promises> value;
    bool operator==(const PasteSource&) const = default;

    // The program's own locations unless they came from another device; then file paths when there
    // are no promises or every path exists; else the promises.
    static PasteSource choose(bool hasOwnLocations, bool isRemoteClipboard, const std::vector<std::string>& paths,
                              bool hasFilePromises, const std::function<bool(const std::string&)>& fileExists = {});
};

} // namespace sorvel
