/*
 * Keeps a map from remote path to a note of the upload left short there, and mirrors it in a JSON
 * file when one is given. The instance methods take the mutex and call load(), which reads the
 * file at most once; those that change the map then call save(), which writes it whole. A note's
 * age is a running number in memory and only its position in the file. A cut can also travel as
 * the text facts of a transfer issue: facts() writes them and cutOf() reads them back, with the
 * same sample coding as the file.
 */
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelPlatform/Write/StoreFile.h"

namespace sorvel::sftp {

namespace {

constexpr platform::StoreShape shape{"unfinished uploads", 1, UnfinishedUploads::maxItems,
                                     UnfinishedUploads::maxFileBytes};

// A missing key and a null both read as no value. The unsigned test comes before get(), so -1 is
// refused instead of being converted; 4294967295 is the largest number taken, and 4294967296
// throws.
std::optional<std::uint32_t> optionalNumber(const nlohmann::json& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() > UINT32_MAX) {
        throw DecodingError("\"" + std::string(key) + "\" is not a 32-bit number");
    }
    return found->get<std::uint32_t>();
}

nlohmann::json encodedSamples(const std::vector<UnfinishedUploads::Sample>& samples)
{
    auto list = nlohmann::json::array();
    for (const auto& sample : samples) {
        list.push_back({{"offset", sample.offset}, {"length", sample.length}, {"sha256", sample.sha256}});
    }
    return list;
}

// Throws DecodingError unless `list` is a list of at most maxSamples ranges of 1 to sampleBytes bytes
// at offsets from 0, each with a digest of 64 lower-case hexadecimal digits.
std::vector<UnfinishedUploads::Sample> decodedSamples(const nlohmann::json& list)
{
    // The length is checked before any entry is decoded, so an oversized list is refused without
    // copying it. An empty list is valid and gives a cut without samples.
    if (!list.is_array() || list.size() > UnfinishedUploads::maxSamples) {
        throw DecodingError("\"samples\" is not a list of at most " +
                            std::to_string(UnfinishedUploads::maxSamples));
    }
    std::vector<UnfinishedUploads::Sample> samples;
    for (const auto& entry : list) {
        const auto& item = JSONFields::object(entry, "sample");
        UnfinishedUploads::Sample sample{JSONFields::integer(item, "offset"),
                                         JSONFields::integer(item, "length"),
                                         JSONFields::string(item, "sha256")};
        const bool hex = sample.sha256.size() == 64 &&
                         std::all_of(sample.sha256.begin(), sample.sha256.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        if (sample.offset < 0 || sample.length < 1 || sample.length > UnfinishedUploads::sampleBytes ||
            !hex) {
            throw DecodingError("a sample is not a range of at most " +
                                std::to_string(UnfinishedUploads::sampleBytes) + " bytes with its SHA-256");
        }
        samples.push_back(std::move(sample));
    }
    return samples;
}

// Must stay in step with load(): both paths pass through PathCoding here and are decoded there,
// and a part that is not set is left out, which load() reads back as none.
nlohmann::json encoded(const std::string& path, std::int64_t fullSize,
                       const std::optional<UnfinishedUploads::Seen>& seen,
                       const std::optional<UnfinishedUploads::Cut>& cut)
{
    nlohmann::json item{{"path", PathCoding::encode(path)}, {"fullSize", fullSize}};
    if (cut) {
        item["cut"] = nlohmann::json{{"acknowledged", cut->acknowledged},
                                     {"at", cut->at},
                                     {"source", PathCoding::encode(cut->source)},
                                     {"sourceSize", cut->sourceSize},
                                     {"samples", encodedSamples(cut->samples)}};
    }
    if (seen) {
        nlohmann::json attributes{{"size", seen->size}, {"modified", seen->modified}};
        // Tests whether the attribute is present, not whether it is zero: an owner of 0 is
        // written, while an unknown owner gets no key and comes back through optionalNumber() as
        // none.
        for (const auto& [key, value] : {std::pair{"owner", seen->owner}, {"group", seen->group}, {"mode", seen->mode}}) {
            if (value) {
                attributes[key] = *value;
            }
        }
        item["seen"] = std::move(attributes);
    }
    return item;
}

} // namespace

// Builds the store file inside the optional. The default constructor leaves the optional empty,
// which is what makes load() and save() return at once for a store kept in memory only.
UnfinishedUploads::UnfinishedUploads(std::string file) : file_(std::in_place, std::move(file), shape) {}

void UnfinishedUploads::load() const
{
    if (loaded_ || !file_) {
        return;
    }
    // Set before the read, so a file that turned out unreadable is not tried again at each call;
    // the store goes on from an empty map.
    loaded_ = true;
    // Filled apart from items_, so a read that fails halfway leaves no part of the file behind in
    // the store.
    std::map<std::string, Kept> read;
    try {
        file_->readItems([&](const nlohmann::json& entry) {
            const auto& item = JSONFields::object(entry, "unfinished upload");
            Kept kept;
            kept.fullSize = JSONFields::integer(item, "fullSize");
            if (auto found = item.find("seen"); found != item.end()) {
                const auto& attributes = JSONFields::object(*found, "seen");
                kept.seen =
                    Seen{JSONFields::integer(attributes, "size"), JSONFields::integer(attributes, "modified"),
                         optionalNumber(attributes, "owner"), optionalNumber(attributes, "group"),
                         optionalNumber(attributes, "mode")};
            }
            if (auto found = item.find("cut"); found != item.end()) {
                const auto& cut = JSONFields::object(*found, "cut");
                kept.cut = Cut{JSONFields::integer(cut, "acknowledged"),
                               JSONFields::integer(cut, "at"),
                               PathCoding::decode(JSONFields::string(cut, "source")),
                               JSONFields::integer(cut, "sourceSize"),
                               {}};
                // A cut noted before the samples were kept has none: its file is never taken for the
                // upload's.
                if (auto samples = cut.find("samples"); samples != cut.end()) {
                    kept.cut->samples = decodedSamples(*samples);
                }
            }
            // The file holds no order number: save() writes the oldest first, so counting up while
            // reading restores the ages. Notes added later in the run get higher numbers and count
            // as newer.
            kept.order = nextOrder_++;
            read[PathCoding::decode(JSONFields::string(item, "path"))] = kept;
        });
    } catch (const platform::StoreUnreadable& error) {
        // Read as empty; the file itself is kept aside, or, where it could not be, never written over.
        Log::error(LogCategory::sftp, "Unfinished uploads file unreadable; read as empty",
                   LogParams{{"path", file_->path()}, {"error", error.what()}});
        return;
    }
    items_ = std::move(read);
}

void UnfinishedUploads::save()
{
    if (!file_) {
        return;
    }
    // items_ is ordered by path, so the notes are sorted by age for writing. Notes a, b and c with
    // orders 3, 1 and 2 are written as b, c, a. Both load() and the dropping below rely on the
    // oldest being at the front.
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    for (const auto& [path, kept] : items_) {
        ordered.emplace_back(kept.order, path);
    }
    std::sort(ordered.begin(), ordered.end());
    std::vector<nlohmann::json> items;
    for (const auto& [order, path] : ordered) {
        const auto& kept = items_.at(path);
        items.push_back(encoded(path, kept.fullSize, kept.seen, kept.cut));
    }
    try {
        // Bounded in bytes too: the oldest notes go until the file fits.
        file_->saveItems(items, [&](std::size_t count) {
            // `count` is the number of notes dropped from the front of `items`, which has the same
            // order as `ordered`. Erasing the same ones here keeps the map equal to the file: with
            // b, c, a and a count of 1, b goes.
            for (std::size_t i = 0; i < count; ++i) {
                items_.erase(ordered[i].second);
            }
        });
    } catch (const std::exception&) {
        // The store still serves the run; the next change tries the file again.
        Log::error(LogCategory::sftp, "Unfinished uploads file not written", LogParams{{"path", file_->path()}},
                   std::current_exception());
    }
}

void UnfinishedUploads::note(const std::string& path, std::int64_t fullSize, std::optional<Cut> cut)
{
    std::lock_guard lock(mutex_);
    // Has to come before the change: load() replaces items_ as a whole and would discard a note
    // made first.
    load();
    // A second note for a path replaces the first one completely: what a listing saw is cleared,
    // and the new order number makes it the newest.
    items_[path] = Kept{fullSize, std::nullopt, std::move(cut), nextOrder_++};
    // With 1000 notes held, a new path makes 1001 and the one with the lowest order goes. Noting a
    // path already held leaves the count as it is and drops nothing.
    while (items_.size() > maxItems) {
        items_.erase(std::min_element(items_.begin(), items_.end(),
                                      [](const auto& a, const auto& b) { return a.second.order < b.second.order; }));
    }
    save();
}

void UnfinishedUploads::forget(const std::string& path)
{
    std::lock_guard lock(mutex_);
    load();
    // Forgetting a path that has no note is not an error and does not rewrite the file.
    if (items_.erase(path) != 0) {
        save();
    }
}

void UnfinishedUploads::saw(const std::string& path, const Seen& seen)
{
    std::lock_guard lock(mutex_);
    load();
    auto found = items_.find(path);
    // A note without attributes compares unequal to any `seen`, so the first sighting is stored.
    // Later ones write the file only if an attribute differs, and the note keeps its age.
    if (found == items_.end() || found->second.seen == seen) {
        return;
    }
    found->second.seen = seen;
    save();
}

std::vector<UnfinishedUploads::Item> UnfinishedUploads::in(const std::string& folder) const
{
    std::vector<Item> found;
    std::lock_guard lock(mutex_);
    load();
    for (const auto& [path, kept] : items_) {
        // Compares the text exactly, so `folder` must be spelled as RemotePath::parent() gives it.
        // Deeper files do not match. The items are copies and stay usable after the lock is
        // released.
        if (RemotePath::parent(path) == folder) {
            found.push_back({path, kept.fullSize, kept.seen, kept.cut});
        }
    }
    return found;
}

std::map<std::string, std::string> UnfinishedUploads::facts(const Cut& cut)
{
    // Facts are plain text, so numbers are written in decimal and the samples as a JSON list, "[]"
    // when there are none. The source goes in as it is, without the PathCoding used in the file,
    // and cutOf() takes it the same way.
    return {{IssueFact::bytesDoneInFile, std::to_string(cut.acknowledged)},
            {IssueFact::fileSize, std::to_string(cut.sourceSize)},
            {"localSource", cut.source},
            {"sentSamples", encodedSamples(cut.samples).dump()}};
}

bool UnfinishedUploads::namesFileLeftShort(const TransferIssue& issue)
{
    // The code alone is not enough: only an issue whose two sides are remote and name the same
    // path stands for a file left short.
    return issue.domain == IssueDomain::sorvel &&
           issue.code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover) &&
           issue.sourceIsRemote && issue.destinationIsRemote && issue.destinationPath == issue.sourcePath;
}

std::optional<UnfinishedUploads::Cut> UnfinishedUploads::cutOf(const TransferIssue& issue)
{
    const auto& facts = issue.facts;
    const auto at = std::chrono::duration_cast<std::chrono::seconds>(issue.date.time_since_epoch()).count();
    // Gives null for a missing fact, which keeps it apart from a fact that is present but empty.
    auto fact = [&](const char* key) -> const std::string* {
        auto found = facts.find(key);
        return found == facts.end() ? nullptr : &found->second;
    };
    const auto* acknowledged = fact(IssueFact::bytesDoneInFile);
    const auto* size = fact(IssueFact::fileSize);
    const auto* source = fact("localSource");
    const auto* samples = fact("sentSamples");
    if (!acknowledged || !size || !source) {
        return std::nullopt;
    }
    // Everything that can fail on malformed text happens in here, so one bad fact gives no cut at
    // all instead of a partly filled one.
    try {
        auto number = [](const std::string& text) {
            // std::stoll stops at the first character that is not part of the number, so the used
            // length must match the whole text: "12x" uses 2 of 3 characters and is refused. Empty
            // and overflowing text make std::stoll itself throw.
            std::size_t used = 0;
            const auto value = std::stoll(text, &used);
            if (used != text.size() || value < 0) {
                throw DecodingError("not a count");
            }
            return static_cast<std::int64_t>(value);
        };
        Cut cut{number(*acknowledged), at, *source, number(*size), {}};
        // An issue of an older run carries no samples: its file is never taken for the upload's.
        if (samples) {
            cut.samples = decodedSamples(nlohmann::json::parse(*samples));
        }
        return cut;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace sorvel::sftp
