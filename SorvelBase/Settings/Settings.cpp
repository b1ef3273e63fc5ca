#include "SorvelBase/Settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QVariant>

#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace sorvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string configHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

template <typename T> const T* as(const SettingValue* v) { return v ? std::get_if<T>(v) : nullptr; }

} // namespace

SettingsStore::SettingsStore(const std::string& path)
    : settings_(std::make_unique<QSettings>(q(path), QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::standard()
{
    static SettingsStore* store = [] {
        static SettingsStore made(configHome() + "/Sorvel/Sorvel.conf");
        // What the event loop has not written yet is written as main ends, before any thread is
        // waited for: a process that must end without its statics, because a thread would not end,
        // never reaches the store's destructor.
        ProcessThreads::onEnd(ProcessThreads::Stage::connections, [] { made.sync(); });
        return &made;
    }();
    return *store;
}

void SettingsStore::registerDefaults(std::map<std::string, SettingValue> defaults)
{
    std::lock_guard lock(mutex_);
    defaults_ = std::move(defaults);
}

const SettingValue* SettingsStore::registered(const std::string& key) const
{
    auto it = defaults_.find(key);
    return it == defaults_.end() ? nullptr : &it->second;
}

bool SettingsStore::boolValue(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    QVariant v = settings_->value(q(key));
    if (v.isValid()) {
        if (v.typeId() == QMetaType::Bool) {
            return v.toBool();
        }
        QString text = v.toString().trimmed().toLower();
        if (text == "true" || text == "1") {
            return true;
        }
        if (text == "false" || text == "0") {
            return false;
        }
    }
    const auto* d = as<bool>(registered(key));
    return d ? *d : false;
}

std::int64_t SettingsStore::integer(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    QVariant v = settings_->value(q(key));
    if (v.isValid()) {
        bool ok = false;
        qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return n;
        }
    }
    const auto* d = as<std::int64_t>(registered(key));
    return d ? *d : 0;
}

double SettingsStore::doubleValue(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    QVariant v = settings_->value(q(key));
    if (v.isValid()) {
        bool ok = false;
        double n = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(n)) {
            return n;
        }
    }
    if (const auto* d = as<double>(registered(key))) {
        return *d;
    }
    const auto* i = as<std::int64_t>(registered(key));
    return i ? static_cast<double>(*i) : 0.0;
}

std::optional<std::string> SettingsStore::string(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    QVariant v = settings_->value(q(key));
    // The INI reader turns unquoted commas into a list, which converts to an empty text: that is a
    // value of the wrong type, not the text the user meant.
    if (v.isValid() && v.typeId() != QMetaType::QStringList && v.canConvert<QString>()) {
        return v.toString().toStdString();
    }
    const auto* d = as<std::string>(registered(key));
    return d ? std::optional<std::string>(*d) : std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> SettingsStore::date(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    QVariant v = settings_->value(q(key));
    if (v.isValid()) {
        QDateTime when = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (when.isValid()) {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
        }
    }
    const auto* d = as<std::chrono::system_clock::time_point>(registered(key));
    return d ? std::optional(*d) : std::nullopt;
}

bool SettingsStore::hasUserValue(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    return settings_->contains(q(key));
}

void SettingsStore::set(const std::string& key, const SettingValue& value)
{
    std::unique_lock lock(mutex_);
    QVariant v = std::visit(
        [](const auto& x) -> QVariant {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(x);
            } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(x.time_since_epoch()).count();
                return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return QVariant::fromValue<qlonglong>(x);
            } else {
                return QVariant(x);
            }
        },
        value);
    settings_->setValue(q(key), v);
    lock.unlock();
    changed(key);
}

void SettingsStore::remove(const std::string& key)
{
    {
        std::lock_guard lock(mutex_);
        settings_->remove(q(key));
    }
    changed(key);
}

int SettingsStore::addObserver(Observer observer)
{
    std::lock_guard lock(observersMutex_);
    observers_[++nextObserver_] = std::move(observer);
    return nextObserver_;
}

void SettingsStore::removeObserver(int token)
{
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

void SettingsStore::changed(const std::string& key)
{
    std::map<int, Observer> observers;
    {
        std::lock_guard lock(observersMutex_);
        observers = observers_;
    }
    for (const auto& [token, observer] : observers) {
        observer(key);
    }
}

void SettingsStore::sync()
{
    std::lock_guard lock(mutex_);
    settings_->sync();
}

namespace SettingsKey {

const std::vector<std::pair<std::string, SettingValue>>& registeredDefaults()
{
    static const std::vector<std::pair<std::string, SettingValue>> all = {
        {showHiddenFiles, false},
        {confirmTrash, false},
        {secondPaneAtLaunch, false},
        {foldersFirst, true},
        {languageOverride, std::string()},
        // Off on Linux: being the default file viewer changes what every other program opens folders with.
        {defaultFileViewer, false},
        {defaultViewMode, std::string("list")},
        {thumbnailSize, 96.0},
        {showOriginColumn, true},
        // On: Linux programs show every file name whole, and names carry no mark that hides theirs.
        {showExtensions, true},
        {sshMaxInFlight, std::int64_t{16}},
        {sshTarMode, std::string("auto")},
        {sshTarThreshold, std::int64_t{300}},
        {sshBufferLimitMB, std::int64_t{4}},
        {transferWindowAutoOpen, true},
        {transferWindowAutoClose, true},
        {dragOutIncludesFileURL, true},
        {diskUsageNoiseThreshold, true},
        {diskUsageSnapshotRetention, std::int64_t{10}},
        {logLevel, std::int64_t{4}},
        {logMaxSizeMB, std::int64_t{10}},
        {updateCheckAutomatically, true},
    };
    return all;
}

void registerDefaults(SettingsStore& store)
{
    const auto& all = registeredDefaults();
    store.registerDefaults(std::map<std::string, SettingValue>(all.begin(), all.end()));
}

std::int64_t bytesFromMegabytes(std::int64_t stored)
{
    return std::clamp<std::int64_t>(stored, 1, 1024) * 1048576;
}

double thumbnailSizeFromSetting(double stored)
{
    if (!std::isfinite(stored)) {
        return 96.0;
    }
    return std::clamp(stored, 48.0, 256.0);
}

} // namespace SettingsKey

} // namespace sorvel
