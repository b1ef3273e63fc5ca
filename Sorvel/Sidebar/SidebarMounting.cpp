// Mounting network shares from the sidebar: the "Connect to Network Server" sheet and the one mount
// routine that it, a click on a network computer and the reconnect over Ethernet share.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Sidebar/NetworkMountPrompts.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// The scheme as typed, when the text starts with one and its colon.
std::optional<std::string> schemeOf(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string::npos || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return text.substr(0, colon);
}

// The host as the address writes it, or the whole address without one (never with a password).
std::string hostOrWhole(const std::string& url)
{
    const std::string clean = core::NetworkMounter::withoutPassword(url);
    const auto start = clean.find("://");
    if (start == std::string::npos) {
        return clean;
    }
    std::string authority = clean.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last @ is the one that counts, so a user name that contains an @ itself does not end up
    // in the host.
    authority = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    // A bracketed IPv6 host has colons of its own, and cutting at the first one would break it. It
    // is kept as written.
    if (!authority.starts_with("[")) {
        authority = authority.substr(0, authority.find(':'));
    }
    return authority.empty() ? clean : authority;
}

} // namespace

// Returns the address to mount, or nothing if it has no supported scheme or contains a line break.
// Only the scheme is checked; a missing host or share is not noticed here. The scheme is lowered
// just for the comparison, so the result keeps the case as typed.
std::optional<std::string> SidebarViewController::acceptedServerAddress(const QString& typed)
{
    QString trimmed = typed;
    while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t'))) {
        trimmed.remove(0, 1);
    }
    while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t'))) {
        trimmed.chop(1);
    }
    const std::string text = trimmed.toStdString();
    auto scheme = schemeOf(text);
    if (!scheme || text.find_first_of("\r\n") != std::string::npos) {
        return std::nullopt;
    }
    const auto lower = QString::fromStdString(*scheme).toLower().toStdString();
    const auto& schemes = core::NetworkMounter::supportedSchemes();
    if (std::find(schemes.begin(), schemes.end(), lower) == schemes.end()) {
        return std::nullopt;
    }
    // A space inside the address (a share "My Files") travels encoded.
    std::string encoded;
    for (char c : text) {
        encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    }
    return encoded;
}

void SidebarViewController::connectNetworkServer()
{
    if (!isVisible()) {
        return;
    }
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("connectNetworkServerSheet"));
    // The dialog deletes itself and its child widgets once closed. Qt defers that deletion to the
    // event loop, so the finished handler can still read the field.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(L("Connect to Network Server"));
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(L("Connect to Network Server"), dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(L("Server address (smb://, nfs://, afp://, ftp://, https:// for WebDAV):"), dialog));
    auto* field = new QLineEdit(QStringLiteral("smb://"), dialog);
    field->setObjectName(QStringLiteral("address"));
    field->setMinimumSize(320, 24);
    layout->addWidget(field);
    auto* box = new QDialogButtonBox(dialog);
    auto* connectButton = box->addButton(L("Connect"), QDialogButtonBox::AcceptRole);
    box->addButton(L("Cancel"), QDialogButtonBox::RejectRole);
    connectButton->setDefault(true);
    connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
    field->setFocus();
    QPointer<SidebarViewController> self(this);
    // Closing the sheet in any way arrives here, and only Connect goes on. The sidebar is held
    // weakly because open() returns at once and the sheet waits for the user on its own time.
    connect(dialog, &QDialog::finished, dialog, [self, field](int result) {
        if (result != QDialog::Accepted || !self) {
            return;
        }
        const QString typed = field->text();
        if (auto url = acceptedServerAddress(typed)) {
            self->mount(*url, hostOrWhole(*url), true);
            return;
        }
        if (auto* banners = operationServices().banners) {
            Banner notice;
            notice.kind = Banner::Kind::warning;
            notice.title = L("Invalid server address");
            // The text as typed, but for a password in it.
            notice.message = L("“%@” is not a server address Sorvel can connect to. Type it as smb://server/share, "
                               "afp://, nfs://, ftp:// or https:// (WebDAV).",
                               core::NetworkMounter::withoutPassword(typed.toStdString()));
            banners->push(notice);
        }
    });
    dialog->open();
    // The scheme stays and the user types on after it.
    field->deselect();
    field->end(false);
}

// Mounts in two steps off the main thread: first the preferred form of the address is asked for,
// then the share is mounted, and the result is handled in the inner callback. The name appears in
// messages and the log; open decides whether the first new mount point is navigated to.
void SidebarViewController::mount(const std::string& url, const std::string& name, bool open)
{
    if (!mountPrompts_) {
        mountPrompts_ = std::make_shared<NetworkMountPrompts>(this);
    }
    // Both services are copied here, so the worker closures use their own copies and do not go
    // back to sidebarServices().
    auto prefer = sidebarServices().preferringAddress;
    auto mountShare = sidebarServices().mountShare;
    if (!mountShare) {
        return;
    }
    // One prompts object is created on first use and kept for later mounts. The closures hold it
    // too, because the mount uses it by reference and may outlast the sidebar.
    auto prompts = mountPrompts_;
    QPointer<SidebarViewController> self(this);
    runOffMainThread(
        this, {}, [prefer, url] { return prefer ? prefer(url) : url; },
        [self, url, name, open, prompts, mountShare](Outcome<std::string> target) {
            // Failing to find a preferred address does not stop the mount; the address as given is
            // used instead.
            const std::string address = target.succeeded() ? target.value() : url;
            runOffMainThread(
                self.data(), {}, [mountShare, address, prompts] { return mountShare(address, *prompts); },
                [self, url, name, open](Outcome<std::vector<std::string>> outcome) {
                    if (!self) {
                        return;
                    }
                    if (outcome.succeeded()) {
                        const auto& points = outcome.value();
                        // The points are mounted again, so they leave the ejected set before
                        // refreshVolumes runs and finds it up to date.
                        for (const auto& point : points) {
                            self->ejected.erase(point);
                        }
                        self->refreshVolumes();
                        if (open && !points.empty() && self->onNavigate) {
                            self->onNavigate(FileLocation::local(points.front()));
                        }
                        return;
                    }
                    // The error arrives as an exception pointer, and rethrowing it is how its type
                    // is found out. Two cases return early: a share that is already mounted, whose
                    // payload is then a path starting with a slash, and a cancelled mount, which
                    // is only logged. Every other error, also one of another type, falls out of
                    // the try block to the banner.
                    try {
                        std::rethrow_exception(outcome.error());
                    } catch (const SorvelError& error) {
                        if (error.kind() == SorvelError::Kind::alreadyExists && error.payload().starts_with("/")) {
                            Log::info(LogCategory::volumes, "Network share already mounted",
                                      LogParams{{"mountPath", error.payload()}});
                            if (self->onNavigate) {
                                self->onNavigate(FileLocation::local(error.payload()));
                            }
                            return;
                        }
                        if (error.kind() == SorvelError::Kind::cancelled) {
                            Log::info(LogCategory::volumes, "Network mount cancelled", LogParams{{"server", name}});
                            return;
                        }
                    } catch (...) {
                    }
                    if (auto* banners = operationServices().banners) {
                        // The host shown comes from the address that was asked for, not from the
                        // preferred one that may have been tried in its place.
                        banners->report(outcome.error(), L("Cannot connect to “%@”", name),
                                        TransferIssue::Operation::mount, std::nullopt, std::nullopt,
                                        TransferIssue::Stage::remote, QString::fromStdString(hostOrWhole(url)));
                    }
                });
        });
}

} // namespace sorvel::app
