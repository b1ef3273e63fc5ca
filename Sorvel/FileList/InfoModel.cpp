// The Get Info window's model: refresh, folder count and the texts of its rows.
#include "Sorvel/FileList/InfoModel.h"

#include <sys/stat.h>

#include <QLocale>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/FileList/DateDisplay.h"
#include "Sorvel/FileList/FileListModel.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelCore/Local/UnifiedApplications.h"

namespace sorvel::app {

namespace {

constexpr const char* dash = "\u2014";

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString bytes(std::int64_t value)
{
    return QString::fromStdString(Format::bytes(value));
}

QString dateText(const std::optional<Date>& date)
{
    return date ? DateDisplay::format(*date) : QString::fromUtf8(dash);
}

// What a count walks: the folder itself; for the applications view, the folders its entries come from.
std::vector<std::string> countedFolders(const FileLocation& location)
{
    if (!location.isApplications()) {
        return {location.path()};
    }
    std::vector<std::string> folders;
    for (const auto& root : core::UnifiedApplications::defaultRoots()) {
        struct stat info {};
        // Roots that don't exist are left out, so the count isn't started on them. stat follows
        // links, so a root that is a link to a folder counts as one.
        if (::stat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            folders.push_back(root);
        }
    }
    return folders;
}

} // namespace

// Nothing is read here: the rows show the item as it was given until load() is called.
InfoModel::InfoModel(FileItem item, QObject* parent) : QObject(parent), item_(std::move(item)) {}

InfoModel::~InfoModel()
{
    stop();
}

void InfoModel::setItem(FileItem item)
{
    // Views rebuild on changed(), so equal values must not send it; the two setters below keep the
    // same rule. The new value is stored before the signal, because slots read it back through the
    // model.
    if (item == item_) {
        return;
    }
    item_ = std::move(item);
    emit changed();
}

void InfoModel::setFolderTotal(std::optional<core::FolderSizeCounter::Total> total)
{
    if (total == folderTotal_) {
        return;
    }
    folderTotal_ = total;
    emit changed();
}

void InfoModel::setCounting(bool counting)
{
    if (counting == counting_) {
        return;
    }
    counting_ = counting;
    emit changed();
}

// Starts up to two independent jobs, a fresh stat of the item and, for folders that can be
// counted, a walk through their content. Either may finish first, and each updates only its own
// part of the model.
void InfoModel::load()
{
    // A copy, because the jobs work off the main thread while setItem may replace item_.
    const FileLocation location = item_.location;
    auto refresh = std::make_shared<std::stop_source>();
    // Kept so that stop() can reach the job; load() itself waits for neither.
    tasks_.push_back(refresh);
    runOffMainThread(
        this, refresh->get_token(),
        [location] {
            auto provider = PaneModel::resolveProvider(location);
            return provider->stat(location);
        },
        [this](Outcome<FileItem> outcome) {
            // When the stat fails, the item keeps the values it had.
            if (outcome.succeeded()) {
                setItem(std::move(outcome.value()));
            }
        });
    if (!countsContent()) {
        return;
    }
    // Set before the count starts, so that the size row reads "Calculating…" from the beginning if
    // there is no earlier total.
    setCounting(true);
    auto counter = std::make_shared<std::stop_source>();
    tasks_.push_back(counter);
    runOffMainThread(
        this, counter->get_token(),
        [folders = countedFolders(location)] {
            // The folder list was built in the capture, on the thread that called load(); only the
            // walk happens here. Roots are added up into one total: 10 files in one and 5 in
            // another give 15.
            core::FolderSizeCounter::Total total;
            for (const auto& folder : folders) {
                auto part = core::FolderSizeCounter::count(folder);
                total.files += part.files;
                total.folders += part.folders;
                total.bytes += part.bytes;
                total.allocatedBytes += part.allocatedBytes;
            }
            return total;
        },
        [this, counter](Outcome<core::FolderSizeCounter::Total> outcome) {
            // Asked through the captured source, which stays alive even after stop() has emptied
            // tasks_. A stopped count may be incomplete, so it is shown as no total, like a failed
            // one.
            bool stopped = counter->stop_requested();
            setFolderTotal(outcome.succeeded() && !stopped ? std::optional(outcome.value()) : std::nullopt);
            // Comes after the total: in the opposite order, views would be told of a moment with
            // neither a total nor a running count and would briefly show a dash.
            setCounting(false);
        });
}

// Only asks the jobs to end and doesn't wait for them, so a result handler has to cope with a stop
// that came before it.
void InfoModel::stop()
{
    for (const auto& task : tasks_) {
        task->request_stop();
    }
    tasks_.clear();
}

bool InfoModel::countsContent() const
{
    // Folders on a server are not walked, so their size stays unknown here. Packages and the
    // applications view depend on the same test, which load(), shortSize() and sizeText() share so
    // that they agree on whose total is shown.
    return isDirectoryLike(item_.kind) && (item_.location.isLocal() || item_.location.isApplications());
}

QString InfoModel::kindText() const
{
    // A description that came with the item goes before the general word for its kind; an empty
    // one counts as missing.
    if (item_.kindDescription && !item_.kindDescription->empty()) {
        return FileListModel::kindDescriptionText(*item_.kindDescription);
    }
    switch (item_.kind) {
    case FileKind::directory:
        return L("Folder");
    case FileKind::package:
        return L("Package");
    case FileKind::regular:
        return L("Document");
    case FileKind::symlink:
        return L("Alias");
    case FileKind::other:
        return L("Special file");
    }
    return L("Document");
}

std::optional<QString> InfoModel::shortSize() const
{
    if (countsContent()) {
        // There is no value while the first count runs or after one failed, so the caller can
        // leave the size out.
        return folderTotal_ ? std::optional(bytes(folderTotal_->bytes)) : std::nullopt;
    }
    return item_.size ? std::optional(bytes(*item_.size)) : std::nullopt;
}

QString InfoModel::sizeText() const
{
    if (countsContent()) {
        // The total is tested before counting_, so a repeated count keeps showing the previous
        // total until the new one arrives. With 12 files and 3 folders the second line speaks of
        // 15 items.
        if (folderTotal_) {
            return L("%@ bytes (%@ on disk)", Count{folderTotal_->bytes},
                     bytes(folderTotal_->allocatedBytes)) +
                   QLatin1Char('\n') + L("%@ items", Count{folderTotal_->files + folderTotal_->folders});
        }
        return counting_ ? L("Calculating…") : QString::fromUtf8(dash);
    }
    // Reached by folders that aren't counted: the size of the directory entry itself says nothing
    // of what is in it, so a dash is shown.
    if (isDirectoryLike(item_.kind) || !item_.size) {
        return QString::fromUtf8(dash);
    }
    if (!item_.allocatedSize) {
        return L("%@ bytes", Count{*item_.size});
    }
    return L("%@ bytes (%@ on disk)", Count{*item_.size}, bytes(*item_.allocatedSize));
}

QString InfoModel::modifiedText() const
{
    return L("Modified: %@", dateText(item_.modified));
}

// Builds all rows anew from the current item at each call, so a caller asks again after changed().
// "More Info" appears only for an item with an origin; the other sections are always there, in
// this order.
std::vector<InfoModel::Section> InfoModel::sections() const
{
    std::vector<Section> result;
    Section general{L("General"), {}};
    general.rows.push_back({L("Kind"), kindText()});
    general.rows.push_back({L("Size"), sizeText()});
    general.rows.push_back({L("Where"), text(Format::whereText(item_.location, RealHome::path()))});
    general.rows.push_back({L("Created"), dateText(item_.created)});
    general.rows.push_back({L("Modified"), dateText(item_.modified)});
    // From here on a row is added only when its value exists, unlike the created and modified
    // dates, which show a dash when unknown.
    if (item_.accessed) {
        general.rows.push_back({L("Last opened"), dateText(item_.accessed)});
    }
    if (item_.symlinkTarget) {
        general.rows.push_back({L("Original"), text(*item_.symlinkTarget)});
    }
    if (!item_.tags.empty()) {
        QStringList names;
        for (const auto& tag : item_.tags) {
            names << text(tag.name);
        }
        // The tags go along with the joined names, so the row carries them as more than text.
        general.rows.push_back({L("Tags"), names.join(QStringLiteral(", ")), item_.tags});
    }
    if (item_.isLocked) {
        general.rows.push_back({L("Locked"), L("Yes")});
    }
    result.push_back(std::move(general));

    if (item_.origin && !item_.origin->isEmpty()) {
        const FileOrigin& origin = *item_.origin;
        Section more{L("More Info"), {}};
        if (!origin.whereFroms.empty()) {
            QStringList addresses;
            for (const auto& address : origin.whereFroms) {
                addresses << text(address);
            }
            more.rows.push_back({L("Where from"), addresses.join(QLatin1Char('\n'))});
        }
        if (origin.quarantineRaw) {
            // The raw value alone decides that the row appears. A missing agent is shown as "?",
            // and the date is added only when it is known.
            QString line = L("Quarantined by %@", origin.quarantineAgent ? text(*origin.quarantineAgent) : QStringLiteral("?"));
            if (origin.quarantineDate) {
                line += QStringLiteral(" \u2014 ") + DateDisplay::format(*origin.quarantineDate);
            }
            more.rows.push_back({L("Quarantine"), line});
        }
        result.push_back(std::move(more));
    }

    Section naming{L("Name & Extension"), {}};
    naming.rows.push_back({L("Name"), text(item_.name)});
    naming.rows.push_back({L("Path"), text(item_.location.path())});
    result.push_back(std::move(naming));

    Section sharing{L("Sharing & Permissions"), {}};
    // Owner and group keep their rows with a dash when unknown; the permissions row is left out
    // without a mode, as there would be nothing to format.
    sharing.rows.push_back({L("Owner"), item_.owner ? text(*item_.owner) : QString::fromUtf8(dash)});
    sharing.rows.push_back({L("Group"), item_.group ? text(*item_.group) : QString::fromUtf8(dash)});
    if (item_.mode) {
        sharing.rows.push_back({L("Permissions"), QString::fromStdString(Format::permissions(*item_.mode)) +
                                                      QStringLiteral("  (") +
                                                      QString::fromStdString(Format::permissionsOctal(*item_.mode)) +
                                                      QLatin1Char(')')});
    }
    result.push_back(std::move(sharing));
    return result;
}

} // namespace sorvel::app
