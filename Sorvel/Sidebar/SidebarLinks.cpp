// The sidebar's warnings for SMB volumes reached over Wi-Fi while a wired link is up: the link monitor
// runs while SMB volumes are listed, each check runs off the main thread (the newest wins), a marked
// row's button opens a popover that explains it, and the reconnect ejects the server's shares and
// mounts them again by the server's address.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Sidebar/SidebarCell.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

// Reads volumes_, which belongs to the main thread; the background checks are given the resulting
// copy.
std::vector<std::string> SidebarViewController::smbVolumePaths() const
{
    std::vector<std::string> paths;
    for (const auto& volume : volumes_) {
        if (volume.isSMB()) {
            paths.push_back(volume.mountPath);
        }
    }
    return paths;
}

// Creates the monitor on first use. Its callback only posts to the main thread, and the QPointer
// is tested there, because the sidebar may be destroyed before the posted call runs. The kinds it
// reports are ignored, since refreshLinks asks the monitor for them again.
core::NetworkLinkMonitor& SidebarViewController::linkMonitor()
{
    if (!linkMonitor_) {
        QPointer<SidebarViewController> self(this);
        linkMonitor_ = std::make_unique<core::NetworkLinkMonitor>([self](const core::NetworkLinkMonitor::Kinds&) {
            postToMain([self] {
                if (self) {
                    self->refreshLinks();
                }
            });
        });
    }
    return *linkMonitor_;
}

void SidebarViewController::updateLinkMonitor()
{
    if (smbVolumePaths().empty()) {
        // Tests the pointer instead of calling linkMonitor(), which would create a monitor just to
        // stop it.
        if (linkMonitor_) {
            linkMonitor_->stop();
        }
        // Rows are rebuilt only if there were warnings to take away.
        if (!wifiVolumes.empty()) {
            wifiVolumes.clear();
            reloadAll();
        }
        return;
    }
    linkMonitor().start();
    refreshLinks();
}

// Gathers the paths and link kinds on the main thread, has the statuses worked out elsewhere from
// those copies, and applies the result back here. Without a mountStatuses service it does nothing.
void SidebarViewController::refreshLinks()
{
    auto statuses = sidebarServices().mountStatuses;
    if (!statuses) {
        return;
    }
    const auto paths = smbVolumePaths();
    const auto kinds = linkMonitor().kinds();
    // Numbers each check so that only the newest may change the rows. If check 5 starts while 4 is
    // running, the answer of 4 is dropped, whether it arrives before or after that of 5.
    const int generation = ++linkGeneration_;
    runOffMainThread(
        this, {}, [statuses, paths, kinds] { return statuses(paths, kinds); },
        [this, generation](Outcome<std::map<std::string, core::NetworkLinks::MountStatus>> outcome) {
            if (generation != linkGeneration_ || !outcome.succeeded()) {
                return;
            }
            std::map<std::string, std::string> onWifi;
            LogParams described;
            for (const auto& [path, status] : outcome.value()) {
                described[path] = status.text();
                // The status of each volume goes into the log, but only this case becomes a
                // warning. It is stored as mount path to the name of the wired interface.
                if (status.kind == core::NetworkLinks::MountStatus::Case::wifiWhileWiredAvailable) {
                    onWifi[path] = status.wiredInterface;
                }
            }
            Log::info(LogCategory::volumes, "Network volume links", described);
            // An unchanged result stops here, so repeated checks neither rebuild the outline nor
            // log the same warning again.
            if (onWifi == wifiVolumes) {
                return;
            }
            if (!onWifi.empty()) {
                Log::warning(LogCategory::volumes, "Network volumes on Wi-Fi while Ethernet is available",
                             LogParams(onWifi.begin(), onWifi.end()));
            }
            wifiVolumes = std::move(onWifi);
            reloadAll();
        });
}

namespace {

// The popover's content: what happened, why, what the fix does, and the button that does it.
class WifiDiskPopover : public QFrame {
public:
    WifiDiskPopover(const QString& name, std::function<void()> reconnect, QWidget* parent)
        : QFrame(parent, Qt::Popup)
    {
        setObjectName(QStringLiteral("wifiDiskPopover"));
        // The popover deletes itself when it closes, so whoever opened it must not delete it as
        // well.
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::StyledPanel);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        auto* headline = new QHBoxLayout();
        auto* symbol = new QLabel(this);
        symbol->setPixmap(themed({"network-wireless-signal-weak", "network-wireless", "dialog-warning"},
                                 QStyle::SP_MessageBoxWarning)
                              .pixmap(16, 16));
        auto* title = new QLabel(L("“%@” is connected over Wi-Fi", name), this);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        QPalette amber = title->palette();
        amber.setColor(QPalette::WindowText, tintColor(SidebarCell::Tint::amber, palette()));
        title->setPalette(amber);
        title->setWordWrap(true);
        headline->addWidget(symbol);
        headline->addWidget(title, 1);
        column->addLayout(headline);
        auto* why = new QLabel(L("Ethernet is connected, but this disk was connected through the Wi-Fi: copies and "
                                 "folder listings are slower. A connection stays on the network it was opened on."),
                               this);
        why->setWordWrap(true);
        column->addWidget(why);
        auto* fix = new QLabel(L("Fix: Sorvel ejects the disk, then connects it again by its server's address, over "
                                 "Ethernet. Close the files open on it first."),
                               this);
        fix->setWordWrap(true);
        // Only dims the text to set it apart as secondary; a label has no input to block.
        fix->setEnabled(false);
        column->addWidget(fix);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        auto* button = new QPushButton(L("Reconnect over Ethernet"), this);
        button->setObjectName(QStringLiteral("reconnect"));
        button->setDefault(true);
        button->setAutoDefault(true);
        // The button only runs the closure. Closing the popover is the closure's task.
        connect(button, &QPushButton::clicked, this, [reconnect = std::move(reconnect)] { reconnect(); });
        row->addWidget(button);
        column->addLayout(row);
        // 340 for the content plus the 16 pixel margin on either side, 372 in all. The fixed width
        // lets the wrapped labels settle their height.
        setFixedWidth(340 + 2 * 16);
        button->setFocus();
    }
};

} // namespace

void SidebarViewController::showWifiWarning(const VolumeInfo& volume, QWidget* view, QRect button)
{
    // Keeps to one popover at a time, closing the earlier one before the new one is built.
    if (linkPopover_) {
        linkPopover_->close();
    }
    QPointer<SidebarViewController> self(this);
    auto* popover = new WifiDiskPopover(
        QString::fromStdString(volume.name),
        [self, volume] {
            if (!self) {
                return;
            }
            // Closed before the reconnect starts. Qt defers the deletion of a widget closed this
            // way, so the button whose click is being handled still exists until the handler
            // returns.
            if (self->linkPopover_) {
                self->linkPopover_->close();
            }
            self->reconnectOverEthernet(volume);
        },
        this);
    // Sized before it is moved and shown, so that it appears with its final size.
    popover->adjustSize();
    QWidget* anchor = view != nullptr ? view : this;
    // On the button's trailing side, level with it.
    popover->move(anchor->mapToGlobal(QPoint(button.right() + 1, button.top())));
    linkPopover_ = popover;
    popover->show();
}

// Works in three stages: plan the remount off the main thread, eject the planned volumes one at a
// time, then mount them again. The plan may hold more volumes than the one clicked, which is why
// the planner gets the paths of all listed SMB volumes.
void SidebarViewController::reconnectOverEthernet(const VolumeInfo& volume)
{
    auto planning = sidebarServices().ethernetRemountPlan;
    if (!planning) {
        return;
    }
    const auto among = smbVolumePaths();
    QPointer<SidebarViewController> self(this);
    runOffMainThread(
        this, {}, [planning, volume, among] { return planning(volume.mountPath, among); },
        [self, volume](Outcome<core::NetworkMounter::RemountPlan> outcome) {
            if (!self) {
                return;
            }
            // A planner that failed is treated like one that found nothing: both give an empty
            // plan and end in the banner below, before anything is ejected.
            const auto plan = outcome.succeeded() ? outcome.value() : core::NetworkMounter::RemountPlan{};
            std::string paths;
            for (const auto& entry : plan) {
                paths += (paths.empty() ? "" : ", ") + entry.path;
            }
            Log::info(LogCategory::volumes, "Reconnect over Ethernet",
                      LogParams{{"volume", volume.mountPath}, {"volumes", paths}});
            if (plan.empty()) {
                if (auto* banners = operationServices().banners) {
                    Banner notice;
                    notice.kind = Banner::Kind::warning;
                    notice.title = L("Cannot reconnect “%@”", volume.name);
                    notice.message = L("Sorvel could not find the address of this disk's server. Eject it, then "
                                       "connect to it again with its address (Connect to Network Server… in the "
                                       "sidebar).");
                    banners->push(notice);
                }
                return;
            }
            // The names are noted before the first eject, because an ejected volume may no longer
            // be in volumes_ when it is mounted again. mountAll falls back to the last part of the
            // path for one that has no name here.
            std::map<std::string, std::string> names;
            for (const auto& listed : self->volumes_) {
                names[listed.mountPath] = listed.name;
            }
            auto mountAll = [self, names](const core::NetworkMounter::RemountPlan& entries) {
                if (!self) {
                    return;
                }
                // Passes true to mount for the first entry only, however many are mounted.
                bool first = true;
                for (const auto& entry : entries) {
                    auto name = names.find(entry.path);
                    self->mount(entry.url,
                                name != names.end() ? name->second : RemotePath::lastComponent(entry.path), first);
                    first = false;
                }
            };
            // One eject after the other, in plan order; a failure mounts again what went so far.
            auto ejectedSoFar = std::make_shared<core::NetworkMounter::RemountPlan>();
            // The step holds itself weakly; each eject's answer holds it until the next step starts.
            auto next = std::make_shared<std::function<void(std::size_t)>>();
            // A strong pointer inside the function's own closure would be a cycle that is never
            // freed. Once this handler returns, only the callback of the eject in progress keeps
            // the chain alive.
            std::weak_ptr<std::function<void(std::size_t)>> weakNext = next;
            *next = [self, plan, ejectedSoFar, mountAll, weakNext](std::size_t index) {
                auto step = weakNext.lock();
                if (!self || !step) {
                    return;
                }
                // Reached when no eject has failed. The whole plan is mounted, including entries
                // that were skipped because they were not listed.
                if (index == plan.size()) {
                    mountAll(plan);
                    return;
                }
                const auto& entry = plan[index];
                // Looked up anew at each step, since the list can change while an eject is
                // running. A path that is no longer listed needs no eject, so the chain moves on
                // to the next one.
                auto listed = std::find_if(self->volumes_.begin(), self->volumes_.end(),
                                           [&](const VolumeInfo& v) { return v.mountPath == entry.path; });
                if (listed == self->volumes_.end()) {
                    (*step)(index + 1);
                    return;
                }
                // The next step starts only from this answer, which keeps the ejects strictly in
                // sequence. The entry is copied into the callback, as the reference is gone by the
                // time a later answer arrives.
                self->performEject(*listed, [entry, ejectedSoFar, mountAll, step, index](bool gone) {
                    if (!gone) {
                        // With a plan of A, B and C, if A is ejected and B refuses, only A is
                        // mounted again. B is still mounted and C was not touched, so the chain
                        // ends here.
                        mountAll(*ejectedSoFar);
                        return;
                    }
                    ejectedSoFar->push_back(entry);
                    (*step)(index + 1);
                });
            };
            (*next)(0);
        });
}

} // namespace sorvel::app
