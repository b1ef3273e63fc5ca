/*
 * Turns the stored type-to-application choices into sorted rows in two stages. reload() builds the
 * list at once with names and extensions, then startLoads() fills in each row's picker entries and
 * desktop default off the main thread. choose(), reset() and add() write to the store and leave
 * the rows alone; the store's observer then posts a reload() to the main thread. Each reload()
 * raises the generation, so that results meant for an earlier list are dropped.
 */
#include "Sorvel/Preferences/ApplicationsSettingsModel.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <QCollator>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QStringList>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OpenWithPreferences.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"

namespace sorvel::app {

namespace {

namespace Desktop = platform::DesktopApplications;

// The key OpenWithPreferences gives an extension no shared type claims.
constexpr std::string_view extensionTypePrefix = "application/x-extension-";

QMimeType mimeType(const std::string& type)
{
    // An unknown name gives an invalid QMimeType, which callers must test with isValid().
    static const QMimeDatabase database;
    return database.mimeTypeForName(QString::fromStdString(type));
}

bool isExtensionType(const std::string& type)
{
    // The strict size test refuses the bare prefix, so cutting the prefix off always leaves an
    // extension.
    return type.size() > extensionTypePrefix.size() && type.starts_with(extensionTypePrefix);
}

QString shownName(const std::string& text)
{
    return QString::fromStdString(DisplayText::sanitized(text));
}

std::optional<QString> applicationName(const std::string& desktopID)
{
    // A missing and an empty name both count as none, so callers need one test before their
    // fallback.
    auto name = Desktop::displayName(desktopID);
    if (!name || name->empty()) {
        return std::nullopt;
    }
    return shownName(*name);
}

std::string canonical(const std::string& path)
{
    // Resolves links as far as the path exists. The error_code form reports a file system failure
    // without throwing, and the path is then used as given.
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(path, error);
    return error ? path : real.string();
}

} // namespace

QString ApplicationsSettingsModel::typeName(const std::string& type)
{
    // Extension keys skip the MIME database and show the whole key, as does a type without a
    // description.
    if (!isExtensionType(type)) {
        const auto mime = mimeType(type);
        if (mime.isValid() && !mime.comment().isEmpty()) {
            return mime.comment();
        }
    }
    return shownName(type);
}

QString ApplicationsSettingsModel::extensions(const std::string& type)
{
    QStringList suffixes;
    // An extension key carries its own suffix: "application/x-extension-foo" gives ".foo".
    if (isExtensionType(type)) {
        suffixes << shownName(type.substr(extensionTypePrefix.size()));
    } else if (const auto mime = mimeType(type); mime.isValid()) {
        suffixes = mime.suffixes();
    }
    for (auto& suffix : suffixes) {
        suffix.prepend(QLatin1Char('.'));
    }
    return suffixes.join(QStringLiteral(", "));
}

std::vector<ApplicationsSettingsModel::Application>
ApplicationsSettingsModel::applications(const std::string& type, const std::optional<std::string>& including)
{
    auto ids = core::OpenService::applicationsForType(type);
    // Goes in front only when the desktop's list lacks it; a listed application keeps its place.
    if (including && core::OpenWithPreferences::installedApplication(*including) &&
        std::ranges::find(ids, *including) == ids.end()) {
        ids.insert(ids.begin(), *including);
    }
    std::vector<Application> entries;
    std::set<std::string> seen;
    for (const auto& id : ids) {
        // The first occurrence of an ID decides its position; later ones are skipped.
        if (!seen.insert(id).second) {
            continue;
        }
        if (auto name = applicationName(id)) {
            entries.push_back({id, *name});
        }
    }
    // Keeps the stored choice in the picker even when no entry above stands for it; the ID then
    // takes the place of the name.
    if (including && std::ranges::none_of(
                         entries, [&](const Application& entry) { return entry.desktopID == *including; })) {
        entries.insert(entries.begin(), {*including, L("%@ (not installed)", shownName(*including))});
    }
    return entries;
}

QString ApplicationsSettingsModel::desktopDefaultName(const std::string& type)
{
    // No default and a default without a name both end as "none".
    if (auto id = core::OpenService::systemDefaultApplication(type)) {
        if (auto name = applicationName(*id)) {
            return *name;
        }
    }
    return L("none");
}

std::optional<std::string> ApplicationsSettingsModel::typeForExtension(const QString& typed)
{
    QString text = typed;
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!text.isEmpty() && blank(text.front())) {
        text.remove(0, 1);
    }
    while (!text.isEmpty() && blank(text.back())) {
        text.chop(1);
    }
    // Dots go after the blanks, so " .tar.gz. " becomes "tar.gz", whose last part "gz" is looked
    // up as "file.gz". Text of dots alone ends up empty and is refused below.
    while (text.startsWith(QLatin1Char('.'))) {
        text.remove(0, 1);
    }
    while (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    if (text.isEmpty() || text.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    // The type of the last part alone: the whole name "file.tar.gz" would name the compressed tar.
    const QString last = text.section(QLatin1Char('.'), -1);
    return core::OpenWithPreferences::typeKey("file." + last.toStdString(), false);
}

std::optional<std::string> ApplicationsSettingsModel::applicationForEntry(const std::string& path)
{
    if (!path.ends_with(".desktop") || !Desktop::isInstalledEntry(path)) {
        return std::nullopt;
    }
    // The entry and the folders are both resolved, so a link in either path does not spoil the
    // prefix test. The "/" added to the folder keeps "applications-old" from matching
    // "applications".
    const auto real = canonical(path);
    for (const auto& folder : Desktop::applicationFolders()) {
        const auto base = canonical(folder) + "/";
        if (!real.starts_with(base)) {
            continue;
        }
        // The desktop-file ID: the path below the folder with "/" as "-".
        auto id = real.substr(base.size());
        // For example, "kde/viewer.desktop" below the folder becomes "kde-viewer.desktop". If that
        // ID is not installed, the next folder is tried.
        std::ranges::replace(id, '/', '-');
        if (Desktop::isInstalled(id)) {
            return id;
        }
    }
    return std::nullopt;
}

ApplicationsSettingsModel::ApplicationsSettingsModel(QObject* parent) : QObject(parent)
{
    // A notification may still be waiting in the main thread's queue when the model is destroyed.
    // The guard is then null and the posted call does nothing, where a plain this would dangle.
    QPointer<ApplicationsSettingsModel> guard(this);
    // The store tells on the thread that changed it; the list is rebuilt on the main thread.
    observer_ = core::OpenWithPreferences::shared().addObserver([guard](core::OpenWithPreferences&) {
        postToMain([guard] {
            if (guard) {
                guard->reload();
            }
        });
    });
}

ApplicationsSettingsModel::~ApplicationsSettingsModel()
{
    // Stops further notifications; the guard covers those already posted.
    core::OpenWithPreferences::shared().removeObserver(observer_);
}

void ApplicationsSettingsModel::reload()
{
    // Built apart from choices_ and moved in once sorted. Every row starts unloaded again, even
    // when its type was listed before.
    std::vector<Choice> now;
    for (const auto& [type, desktopID] : core::OpenWithPreferences::shared().all()) {
        // A stored key that names no type stays in the store, unlisted.
        if (!isExtensionType(type) && !mimeType(type).isValid()) {
            continue;
        }
        Choice choice;
        choice.type = type;
        choice.desktopID = desktopID;
        choice.name = typeName(type);
        choice.extensions = extensions(type);
        now.push_back(std::move(choice));
    }
    // Numeric mode puts "Format 2" before "Format 10"; case does not affect the order.
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The store's map is ordered by type, so equal names keep that order.
    std::ranges::stable_sort(
        now, [&](const Choice& a, const Choice& b) { return collator.compare(a.name, b.name) < 0; });
    choices_ = std::move(now);
    // Must rise before startLoads(), whose loads capture the new value. choicesReset() goes out
    // first, so a view has its rows before any rowLoaded() refers to them.
    ++generation_;
    emit choicesReset();
    startLoads();
}

void ApplicationsSettingsModel::startLoads()
{
    struct Loaded {
        std::vector<Application> applications;
        QString desktopDefault;
    };
    for (std::size_t row = 0; row < choices_.size(); ++row) {
        // Copies for the worker, which must not read choices_ while the main thread may replace
        // it.
        const auto type = choices_[row].type;
        const auto desktopID = choices_[row].desktopID;
        // The row number alone cannot identify a result: after a reload() the same row may hold
        // another type.
        const auto generation = generation_;
        runOffMainThread(
            this, {},
            [type, desktopID] {
                return Loaded{applications(type, desktopID), desktopDefaultName(type)};
            },
            [this, row, generation](Outcome<Loaded> outcome) {
                // A load that a newer list made stale is dropped.
                if (generation != generation_ || row >= choices_.size() || !outcome.succeeded()) {
                    // A failed load also ends here: the row keeps loaded as false and no signal is
                    // sent.
                    return;
                }
                auto& choice = choices_[row];
                choice.applications = std::move(outcome.value().applications);
                choice.desktopDefault = std::move(outcome.value().desktopDefault);
                choice.loaded = true;
                emit rowLoaded(static_cast<int>(row));
            });
    }
}

// An empty ID, a row out of range and the choice already stored are ignored, so they cause no
// store write. The row itself changes only when the store's notification brings a reload().
void ApplicationsSettingsModel::choose(std::size_t row, const std::string& desktopID)
{
    if (row >= choices_.size() || desktopID.empty() || choices_[row].desktopID == desktopID) {
        return;
    }
    core::OpenWithPreferences::shared().set(desktopID, choices_[row].type);
}

// A row out of range is ignored. The type is passed on, since the store knows nothing of rows.
void ApplicationsSettingsModel::reset(std::size_t row)
{
    if (row < choices_.size()) {
        core::OpenWithPreferences::shared().reset(choices_[row].type);
    }
}

// Needs both parts. The new row appears through the store's notification, at its sorted place and
// not at the end.
void ApplicationsSettingsModel::add(const std::string& type, const std::string& desktopID)
{
    if (!type.empty() && !desktopID.empty()) {
        core::OpenWithPreferences::shared().set(desktopID, type);
    }
}

} // namespace sorvel::app
