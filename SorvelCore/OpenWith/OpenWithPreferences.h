// The user's per-type choice of the application this program opens items with, apart from the
// system default: type keys are MIME types, applications desktop-file IDs, kept in "open-with.json".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "SorvelBase/Concurrency/Locked.h"

namespace sorvel::core {

using OpenWithChoices = std::map<std::string, std::string>;

class OpenWithStore {
public:
    virtual ~OpenWithStore() = default;
    virtual OpenWithChoices load() = 0;
    // Reports its own failures; never throws.
    virtual void save(const OpenWithChoices& choices) = 0;
};

// The choices as one JSON object of strings, written whole and atomically.
class OpenWithFileStore : public OpenWithStore {
public:
    explicit OpenWithFileStore(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    OpenWithChoices load() override;
    void save(const OpenWithChoices& choices) override;

private:
    std::string path_;
};

class OpenWithPreferences {
public:
    static constexpr const char* didChange = "vantrel.Sorvel.OpenWithPreferences.didChange";
    using Resolver = std::function<std::optional<std::string>(const std::string&)>;
    using Observer = std::function<void(OpenWithPreferences&)>;

    // Over "open-with.json" in the application-support folder; made on first use.
    static OpenWithPreferences& shared();
    explicit OpenWithPreferences(std::unique_ptr<OpenWithStore> store);

    // The key type of a file name: the MIME type its name gives, or "application/x-extension-EXT" for
    // an extension no type claims. None without an extension, for folders, and for programs.
    static std::optional<std::string> typeKey(const std::string& name, bool isDirectory);
    static std::optional<std::string> typeKey(const std::string& path);
    // The desktop-file ID when that application is installed.
    static std::optional<std::string> installedApplication(const std::string& desktopID);

    std::optional<std::string> appID(const std::string& type) const;
    OpenWithChoices all() const;
    void set(const std::string& desktopID, const std::string& type);
    void reset(const std::string& type);

    // The choice for the type when it is installed, else the system default for the type.
    std::optional<std::string> effectiveApplication(const std::string& type) const;
    // The choice for the item's type key when `resolve` finds it, else `systemDefault` of the item.
    std::optional<std::string> effectiveApplication(const std::string& path, const Resolver& resolve,
                                                    const Resolver& systemDefault) const;
    std::optional<std::string> effectiveApplicationForItem(const std::string& path) const;

    // Called after every change (the didChange notification), on the changing thread.
    int addObserver(Observer observer);
    void removeObserver(int token);

private:
    void update(const std::string& type, const std::optional<std::string>& desktopID);

    std::unique_ptr<OpenWithStore> store_;
    mutable std::mutex mutex_;
    OpenWithChoices values_;
    Locked<std::map<int, Observer>> observers_;
    int nextObserver_ = 0;
};

} // namespace sorvel::core
