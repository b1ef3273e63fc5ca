// Snapshot files: written through a hidden temporary file and renamed into place, read back within a
// fixed bound (compressed or not), and pruned without ever deleting a file that merely could not be
// read at the moment.
#include "SorvelDiskUsage/Snapshots/SnapshotStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>

#include <QChar>
#include <QList>
#include <QString>
#include <zstd.h>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::diskusage {

namespace {

using Clock = std::chrono::system_clock;

std::string elapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

[[noreturn]] void throwErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

std::string compress(const std::string& data)
{
    std::string out(ZSTD_compressBound(data.size()), '\0');
    std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), ZSTD_CLEVEL_DEFAULT);
    if (ZSTD_isError(n)) {
        throw std::runtime_error(std::string("Snapshot compression failed: ") + ZSTD_getErrorName(n));
    }
    out.resize(n);
    return out;
}

// Every frame of the stream, refusing output past the bound and input that ends inside a frame.
std::string decompress(const std::string& data, std::size_t limit)
{
    std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), &ZSTD_freeDStream);
    if (!stream) {
        throw std::bad_alloc();
    }
    std::string out;
    std::string chunk(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer input{data.data(), data.size(), 0};
    std::size_t frameLeft = 1;
    for (;;) {
        ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
        frameLeft = ZSTD_decompressStream(stream.get(), &output, &input);
        if (ZSTD_isError(frameLeft)) {
            throw DecodingError(std::string("The snapshot's compressed data is corrupt: ") +
                                ZSTD_getErrorName(frameLeft));
        }
        if (out.size() + output.pos > limit) {
            throw DecodingError("The snapshot inflates past " + std::to_string(limit) + " bytes.");
        }
        out.append(chunk.data(), output.pos);
        // All input taken and the output not filled: the decoder has flushed everything it holds.
        if (input.pos == input.size && output.pos < output.size) {
            break;
        }
    }
    if (data.empty() || frameLeft != 0) {
        throw DecodingError("The snapshot's compressed data ends inside a frame.");
    }
    return out;
}

// The kit's document read, with this store's error types.
std::string readBounded(const std::string& path, std::size_t limit)
{
    auto read = platform::readDocument(path, limit);
    if (read.error == EFBIG) {
        throw DecodingError("The snapshot file is larger than " + std::to_string(limit) + " bytes.");
    }
    if (read.error != 0) {
        throwErrno(read.error, path);
    }
    return std::move(read.bytes);
}

// The kit's document write, with this store's error type.
void writeWhole(const std::string& path, const std::string& data)
{
    try {
        platform::writeDocument(path, data, 0600);
    } catch (const SorvelError& error) {
        const auto& identity = error.systemIdentity();
        throwErrno(identity ? static_cast<int>(identity->code) : EIO, path);
    }
}

std::string fileName(const std::string& path)
{
    return std::string(PathText::lastComponent(path));
}

} // namespace

SnapshotStore::SnapshotStore(std::string directory) : directory_(std::move(directory)) {}

SnapshotStore SnapshotStore::standard()
{
    return SnapshotStore(AppPaths::subdirectory("DiskSnapshots"));
}

std::string SnapshotStore::sanitize(std::string_view volumeKey)
{
    const QString text = QString::fromUtf8(volumeKey.data(), static_cast<qsizetype>(volumeKey.size()));
    QString out;
    for (uint code : text.toUcs4()) {
        const char32_t c = code;
        bool keep = c == '-' || c == '_' || c == '.' || QChar::isLetterOrNumber(c) || QChar::isMark(c);
        if (keep) {
            out.append(QString::fromUcs4(&c, 1));
        } else {
            out.append(QLatin1Char('_'));
        }
    }
    std::string name = out.toStdString();
    if (name.find_first_not_of('.') == std::string::npos) {
        name.assign(std::max<std::size_t>(name.size(), 1), '_');
    }
    return name;
}

std::string SnapshotStore::volumeDirectory(std::string_view volumeKey) const
{
    return directory_ + "/" + sanitize(volumeKey);
}

std::string SnapshotStore::fileStem(Clock::time_point date)
{
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(date).time_since_epoch().count();
    const auto seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const int millis = static_cast<int>(ms - seconds * 1000);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

std::optional<Clock::time_point> SnapshotStore::parseFileStem(std::string_view stem)
{
    // yyyyMMddTHHmmss.SSSZ
    if (stem.size() != 20 || stem[8] != 'T' || stem[15] != '.' || stem[19] != 'Z') {
        return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t length) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (stem[i] < '0' || stem[i] > '9') {
                return -1;
            }
            value = value * 10 + (stem[i] - '0');
        }
        return value;
    };
    std::tm parts{};
    const int fields[] = {number(0, 4), number(4, 2), number(6, 2), number(9, 2), number(11, 2), number(13, 2),
                          number(16, 3)};
    for (int field : fields) {
        if (field < 0) {
            return std::nullopt;
        }
    }
    parts.tm_year = fields[0] - 1900;
    parts.tm_mon = fields[1] - 1;
    parts.tm_mday = fields[2];
    parts.tm_hour = fields[3];
    parts.tm_min = fields[4];
    parts.tm_sec = fields[5];
    const std::time_t seconds = timegm(&parts);
    const auto date = Clock::time_point(std::chrono::seconds(seconds)) + std::chrono::milliseconds(fields[6]);
    // timegm folds out-of-range fields into the next ones; only a stem that prints back the same is a date.
    if (fileStem(date) != stem) {
        return std::nullopt;
    }
    return date;
}

std::string SnapshotStore::save(const DiskSnapshot& snapshot) const
{
    const auto start = std::chrono::steady_clock::now();
    const std::string folder = volumeDirectory(snapshot.volumeUUID);
    if (!AppPaths::makeDirectories(folder)) {
        throwErrno(errno != 0 ? errno : EIO, folder);
    }
    const std::string json = snapshot.jsonText();
    std::string name = fileStem(snapshot.date) + plainExtension;
    const bool compressed = json.size() > compressionThreshold;
    const std::string stored = compressed ? compress(json) : json;
    if (compressed) {
        name = fileStem(snapshot.date) + compressedExtension;
    }
    const std::string path = folder + "/" + name;
    writeWhole(path, stored);
    Log::info(LogCategory::diskUsage, "Snapshot saved",
              LogParams{{"file", path},
                        {"entries", std::to_string(snapshot.entries.size())},
                        {"rawBytes", std::to_string(json.size())},
                        {"storedBytes", std::to_string(stored.size())},
                        {"root", snapshot.rootPath},
                        {"ms", elapsedMs(start)}});
    return path;
}

DiskSnapshot SnapshotStore::load(const std::string& path) const
{
    const auto start = std::chrono::steady_clock::now();
    std::string data = readBounded(path, maximumSnapshotBytes);
    if (path.ends_with(".zst")) {
        data = decompress(data, maximumSnapshotBytes);
    }
    DiskSnapshot snapshot = DiskSnapshot::fromJSONText(data);
    Log::info(LogCategory::diskUsage, "Snapshot loaded",
              LogParams{{"file", fileName(path)},
                        {"entries", std::to_string(snapshot.entries.size())},
                        {"root", snapshot.rootPath},
                        {"ms", elapsedMs(start)}});
    return snapshot;
}

std::vector<SnapshotFile> SnapshotStore::files(std::string_view volumeUUID) const
{
    std::vector<SnapshotFile> found;
    const std::string folder = volumeDirectory(volumeUUID);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.ends_with(plainExtension) && !name.ends_with(compressedExtension)) {
            continue;
        }
        if (auto date = parseFileStem(name.substr(0, name.find(plainExtension)))) {
            found.push_back({folder + "/" + std::string(name), *date});
        }
    }
    ::closedir(dir);
    std::stable_sort(found.begin(), found.end(),
                     [](const SnapshotFile& a, const SnapshotFile& b) { return a.date > b.date; });
    return found;
}

std::optional<DiskSnapshot> SnapshotStore::latest(std::string_view volumeUUID, std::string_view rootPath,
                                                  std::optional<Clock::time_point> before) const
{
    for (const auto& file : files(volumeUUID)) {
        if (before && !(file.date < *before)) {
            continue;
        }
        try {
            DiskSnapshot snapshot = load(file.path);
            if (snapshot.rootPath == rootPath) {
                return snapshot;
            }
        } catch (...) {
            Log::warning(LogCategory::diskUsage, "Snapshot unreadable", LogParams{{"file", file.path}},
                         std::current_exception());
        }
    }
    return std::nullopt;
}

std::vector<std::string> SnapshotStore::prune(std::string_view volumeUUID, std::string_view rootPath, int keep) const
{
    const int limit = std::max(keep, 1);
    int retained = 0;
    std::vector<std::string> removed;
    for (const auto& file : files(volumeUUID)) {
        bool remove = false;
        try {
            DiskSnapshot snapshot = load(file.path);
            if (snapshot.rootPath != rootPath) {
                continue;
            }
            if (retained < limit) {
                ++retained;
                continue;
            }
            remove = true;
        } catch (const DecodingError&) {
            // It reads, but it is no snapshot: nothing can ever use it.
            remove = true;
        } catch (...) {
            // It could not be read now (an I/O error, no permission): it may be whole, so it stays.
            Log::warning(LogCategory::diskUsage, "Snapshot unreadable", LogParams{{"file", file.path}},
                         std::current_exception());
            continue;
        }
        if (!remove) {
            continue;
        }
        if (::unlink(file.path.c_str()) == 0) {
            removed.push_back(file.path);
        } else {
            Log::warning(LogCategory::diskUsage, "Snapshot prune failed", LogParams{{"file", file.path}},
                         std::make_exception_ptr(std::system_error(errno, std::generic_category(), file.path)));
        }
    }
    if (!removed.empty()) {
        Log::info(LogCategory::diskUsage, "Snapshots pruned",
                  LogParams{{"volume", std::string(volumeUUID)},
                            {"root", std::string(rootPath)},
                            {"removed", std::to_string(removed.size())},
                            {"kept", std::to_string(retained)}});
    }
    return removed;
}

} // namespace sorvel::diskusage

std::size_t
std::hash<sorvel::diskusage::SnapshotFile>::operator()(const sorvel::diskusage::SnapshotFile& file) const noexcept
{
    return std::hash<std::string>{}(file.path) ^
           (std::hash<std::int64_t>{}(file.date.time_since_epoch().count()) * 0x9e3779b97f4a7c15ull);
}
