#include "SorvelCore/OpenWith/OpenWithPreferences.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <QMimeDatabase>
#include <QString>
#include <nlohmann/json.hpp>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

namespace {

// Types that are programs themselves: they are started, never opened with something else.
bool isProgramType(const QMimeType& type)
{
    for (const char* program : {"application/x-desktop", "application/x-executable",
                                "application/vnd.appimage", "application/x-ms-dos-executable"}) {
        if (type.inherits(QString::fromLatin1(program))) {
            return true;
        }
    }
    return false;
}

} // namespace

OpenWithChoices OpenWithFileStore::load()
{
    std::ifstream file(path_, std::ios::binary);
    if (!file) {
        return {};
    }
    std::stringstream content;
    content << file.rdbuf();
    try {
        const auto json = nlohmann::json::parse(content.str());
        if (!json.is_object()) {
            throw std::runtime_error("the file does not hold a JSON object");
        }
        OpenWithChoices choices;
        for (const auto& [key, value] : json.items()) {
            if (!value.is_string()) {
                throw std::runtime_error("the value of “" + key + "” is not a string");
            }
            choices[key] = value.get<std::string>();
        }
        return choices;
    } catch (const std::exception& error) {
        Log::warning(LogCategory::app, "Open With choices unreadable",
                     LogParams{{"path", path_}, {"error", error.what()}});
        return {};
    }
}

void OpenWithFileStore::save(const OpenWithChoices& choices)
{
    try {
        // std::map keeps the members sorted by name.
        const auto text = nlohmann::json(choices).dump(2) + "\n";
        platform::writeDocument(path_, text);
    } catch (const std::exception& error) {
        Log::error(LogCategory::app, "Open With choices not saved",
                   LogParams{{"path", path_}, {"error", error.what()}});
    }
}

OpenWithPreferences& OpenWithPreferences::shared()
{
    static OpenWithPreferences preferences(std::make_unique<OpenWithFileStore>(
        RemotePath::join(AppPaths::applicationSupport(), "open-with.json")));
    return preferences;
}

OpenWithPreferences::OpenWithPreferences(std::unique_ptr<OpenWithStore> store) : store_(std::move(store))
{
    values_ = store_->load();
}

std::optional<std::string> OpenWithPreferences::typeKey(const std::string& name, bool isDirectory)
{
    const auto ext = RemotePath::splitExtension(name).ext;
    if (!ext || ext->empty() || isDirectory) {
        // Linux has no document packages: a folder is a folder whatever its name says.
        return std::nullopt;
    }
    static const QMimeDatabase database;
    const auto types =
        database.mimeTypesForFileName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (types.isEmpty()) {
        const auto lowered =
            QString::fromUtf8(ext->data(), static_cast<qsizetype>(ext->size())).toLower().toStdString();
        return "application/x-extension-" + lowered;
    }
    if (isProgramType(types.front())) {
        return std::nullopt;
    }
    return types.front().name().toStdString();
}

std::optional<std::string> OpenWithPreferences::typeKey(const std::string& path)
{
    struct stat info {};
    const bool isDirectory = ::stat(path.c_str(), &info) == 0 ? S_ISDIR(info.st_mode) : path.ends_with('/');
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) {
        trimmed.pop_back();
    }
    return typeKey(RemotePath::lastComponent(trimmed), isDirectory);
}

std::optional<std::string> OpenWithPreferences::installedApplication(const std::string& desktopID)
{
    if (desktopID.empty() || !platform::DesktopApplications::isInstalled(desktopID)) {
        return std::nullopt;
    }
    return desktopID;
}

std::optional<std::string> OpenWithPreferences::appID(const std::string& type) const
{
    std::lock_guard lock(mutex_);
    const auto found = values_.find(type);
    return found != values_.end() ? std::optional(found->second) : std::nullopt;
}

OpenWithChoices OpenWithPreferences::all() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

void OpenWithPreferences::set(const std::string& desktopID, const std::string& type)
{
    update(type, desktopID);
}

void OpenWithPreferences::reset(const std::string& type)
{
    update(type, std::nullopt);
}

void OpenWithPreferences::update(const std::string& type, const std::optional<std::string>& desktopID)
{
    std::optional<std::string> now;
    {
        // Saving under the lock writes concurrent changes in the order they were made.
        std::lock_guard lock(mutex_);
        if (desktopID) {
            values_[type] = *desktopID;
        } else {
            values_.erase(type);
        }
        store_->save(values_);
        if (const auto found = values_.find(type); found != values_.end()) {
            now = found->second;
        }
    }
    Log::info(LogCategory::app, "Open With choice",
              LogParams{{"type", type}, {"app", now.value_or("system default")}});
    const auto observers = observers_.get();
    for (const auto& [token, observer] : observers) {
        observer(*this);
    }
}

std::optional<std::string> OpenWithPreferences::effectiveApplication(const std::string& type) const
{
    if (const auto chosen = appID(type)) {
        if (auto installed = installedApplication(*chosen)) {
            return installed;
        }
    }
    return platform::DesktopApplications::defaultForType(type);
}

std::optional<std::string> OpenWithPreferences::effectiveApplication(const std::string& path,
                                                                     const Resolver& resolve,
                                                                     const Resolver& systemDefault) const
{
    if (const auto key = typeKey(path)) {
        if (const auto chosen = appID(*key)) {
            if (auto resolved = resolve(*chosen)) {
                return resolved;
            }
        }
    }
    return systemDefault(path);
}

std::optional<std::string> OpenWithPreferences::effectiveApplicationForItem(const std::string& path) const
{
    return effectiveApplication(
        path, &OpenWithPreferences::installedApplication, [](const std::string& item) {
            const auto type = platform::DesktopApplications::contentType(item);
            return type ? platform::DesktopApplications::defaultForType(*type) : std::nullopt;
        });
}

int OpenWithPreferences::addObserver(Observer observer)
{
    return observers_.withLock([&](auto& observers) {
        const int token = ++nextObserver_;
        observers[token] = std::move(observer);
        return token;
    });
}

void OpenWithPreferences::removeObserver(int token)
{
    observers_.withLock([&](auto& observers) { observers.erase(token); });
}

} // namespace sorvel::core
