/*
 * Lays out the Transfers tab once, in build(): settings widgets bound to the model's controls,
 * then the list of known hosts. Showing the tab makes the model read the hosts again, and its
 * hostsChanged signal leads to showHosts(), which rebuilds all host rows and the message. A Forget
 * button passes its row number to the model, and the result comes back through the same signal.
 */
#include "Sorvel/Preferences/NetworkSettings.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

// The model is created without a parent because the constructor it delegates to adopts it.
NetworkSettings::NetworkSettings(SettingsChanges& changes, QWidget* parent)
    : NetworkSettings(new NetworkSettingsModel(changes), parent)
{
}

NetworkSettings::NetworkSettings(NetworkSettingsModel* model, QWidget* parent)
    : SettingsPage(parent), model_(model)
{
    // The page takes ownership of any model passed in, so the model must be allocated with new and
    // must not be shared between pages.
    model_->setParent(this);
    build();
}

void NetworkSettings::build()
{
    // control() is dereferenced without a test below, so each key used here must also be added in
    // NetworkSettingsModel::addControls().
    auto& m = *model_;
    auto* progress = addSection(L("Progress window"));
    progress->addWidget(
        bindToggle(*m.control(SettingsKey::transferWindowAutoOpen),
                   L("Open the Transfers window when a copy or a deletion takes more than a moment")));
    progress->addWidget(bindToggle(*m.control(SettingsKey::transferWindowAutoClose),
                                   L("Close it automatically when everything went well")));
    progress->addWidget(makeNote(L("It always stays open when an item could not be copied or deleted, with "
                                   "the explanation and the list to export.")));

    auto* dragging = addSection(L("Dragging to other applications"));
    dragging->addWidget(bindToggle(*m.control(SettingsKey::dragOutIncludesFileURL),
                                   L("Also offer the file path (terminals, docks, browsers…)")));
    dragging->addWidget(
        makeNote(L("Files dragged out of Sorvel are copied by Sorvel, with its progress window. Apps that "
                   "only accept paths need the path as well; if another app then copies by itself (no "
                   "Sorvel window appears), turn this off.")));

    auto* uploads = addSection(L("Uploads"));
    bindStepper(*m.control(SettingsKey::sshMaxInFlight), "Requests in flight: %d", uploads);
    bindPicker(*m.control(SettingsKey::sshTarMode), L("Tar pipe"), uploads);
    bindStepper(*m.control(SettingsKey::sshTarThreshold), "Switch to tar pipe from %d items", uploads);
    bindStepper(*m.control(SettingsKey::sshBufferLimitMB), "Stream buffer: %d MB", uploads);
    uploads->addWidget(makeNote(L("These optimizations only apply to uploads; downloads use the standard "
                                  "path. Changes apply to new connections.")));

    auto* hosts = addSection(L("Known hosts (Sorvel)"));
    empty_ = makeSecondary(L("No trusted server yet."));
    empty_->setObjectName(QStringLiteral("settings.knownHosts.empty"));
    hosts->addWidget(empty_);
    hostRows_ = new QVBoxLayout;
    hostRows_->setSpacing(6);
    hosts->addLayout(hostRows_);
    message_ = makeNote(QString());
    message_->setObjectName(QStringLiteral("settings.knownHosts.message"));
    hosts->addWidget(message_);
    // Comes after empty_, hostRows_ and message_ exist, since showHosts() uses all three. The
    // direct call sets the first state: a reload() that finds no hosts equals the model's initial
    // empty list and sends no signal.
    connect(model_, &NetworkSettingsModel::hostsChanged, this, &NetworkSettings::showHosts);
    showHosts();
}

void NetworkSettings::showEvent(QShowEvent* event)
{
    // Building the page does not read the hosts; this does, on each showing, so entries added
    // meanwhile appear.
    SettingsPage::showEvent(event);
    model_->reload();
}

void NetworkSettings::showHosts()
{
    // Rows are rebuilt, not patched. This can run during a Forget click, because forget() emits
    // hostsChanged before it returns.
    clearRows(hostRows_);
    const auto& hosts = model_->hosts();
    empty_->setVisible(hosts.empty());
    message_->setText(model_->message());
    message_->setVisible(!model_->message().isEmpty());
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 85% of the page's font size: 10 points give 8.5.
    fixed.setPointSizeF(font().pointSizeF() * 0.85);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("settings.knownHost.%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* host = new QLabel(hosts[i].shown);
        // The name comes from a file. Without this, QLabel could take markup in it for rich text.
        host->setTextFormat(Qt::PlainText);
        auto* key = makeNote(hosts[i].keyText);
        key->setFont(fixed);
        // Keeps algorithm and fingerprint on one line; the text can be selected for copying or
        // comparing.
        key->setWordWrap(false);
        key->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(host);
        texts->addWidget(key);
        // The stretch gives spare width to the texts and keeps the button at its own size.
        line->addLayout(texts, 1);
        auto* forget = new QPushButton(L("Forget"));
        forget->setObjectName(QStringLiteral("settings.forget"));
        line->addWidget(forget, 0, Qt::AlignVCenter);
        // The index is captured by value and stays right because a changed list sends
        // hostsChanged, which replaces these buttons.
        connect(forget, &QPushButton::clicked, this, [this, i] { model_->forget(i); });
        hostRows_->addWidget(row);
    }
}

} // namespace sorvel::app
