#include "SorvelCore/Engine/Model/DataLossManifest.h"

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

namespace {
template <typename Predicate, typename Value>
std::int64_t sum(const std::vector<DataLossEntry>& entries, Predicate predicate, Value value)
{
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        if (predicate(entry)) {
            total += value(entry);
        }
    }
    return total;
}

bool isFile(const DataLossEntry& e) { return e.kind.kind == DataLossKind::Kind::overwrittenFile; }
bool isFolder(const DataLossEntry& e) { return e.kind.kind == DataLossKind::Kind::replacedFolder; }
std::int64_t one(const DataLossEntry&) { return 1; }
} // namespace

std::int64_t DataLossManifest::totalBytes() const
{
    return sum(entries, [](const auto&) { return true; }, [](const auto& e) { return e.bytes; });
}

std::int64_t DataLossManifest::totalItems() const
{
    return sum(entries, [](const auto&) { return true; },
               [](const auto& e) { return isFolder(e) ? e.kind.lostItemCount : 1; });
}

std::int64_t DataLossManifest::overwrittenFileCount() const { return sum(entries, isFile, one); }

std::int64_t DataLossManifest::newerOverwrittenCount() const
{
    return sum(entries, [](const auto& e) { return isFile(e) && e.kind.existingIsNewer; }, one);
}

std::int64_t DataLossManifest::replacedFolderCount() const { return sum(entries, isFolder, one); }

std::int64_t DataLossManifest::lostItemsInFolders() const
{
    return sum(entries, isFolder, [](const auto& e) { return e.kind.lostItemCount; });
}

std::string DataLossManifest::localizedSummary() const
{
    if (entries.empty()) {
        return L("Nothing will be overwritten.");
    }
    std::vector<std::string> parts;
    if (auto n = overwrittenFileCount(); n > 0) {
        // The singular is named here, where no English table may be installed; the count still picks
        // the form of a language whose singular covers more (French: 0).
        std::string part = n == 1 ? L("%@ file will be overwritten", Count{n})
                                  : L("%@ files will be overwritten", Count{n});
        if (auto m = newerOverwrittenCount(); m > 0) {
            part += " ";
            part += m == 1 ? L("(including %@ newer)", Count{m}) : L("(including %@ newer ones)", Count{m});
        }
        parts.push_back(std::move(part));
    }
    if (auto k = replacedFolderCount(); k > 0) {
        auto lost = lostItemsInFolders();
        std::string part = k == 1 ? L("%@ folder replaced", Count{k}) : L("%@ folders replaced", Count{k});
        part += lost == 1 ? L(": %@ item lost", Count{lost}) : L(": %@ items lost", Count{lost});
        parts.push_back(std::move(part));
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : ", ") + parts[i];
    }
    return text + " \u2014 " + Format::bytes(totalBytes());
}

} // namespace sorvel::core
