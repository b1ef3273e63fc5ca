// The Transfers tab: the transfers window's behaviour, dragging out, the upload tuning and the servers
// trusted in the program's own known_hosts, each with Forget. The list is read again whenever the tab
// comes on screen.
#pragma once

#include "Sorvel/Preferences/NetworkSettingsModel.h"
#include "Sorvel/Preferences/SettingsWidgets.h"

class QLabel;
class QVBoxLayout;

namespace sorvel::app {

class NetworkSettings : public SettingsPage {
    Q_OBJECT

public:
    explicit NetworkSettings(SettingsChanges& changes, QWidget* parent = nullptr);
    // Over other known_hosts files (tests).
    NetworkSettings(NetworkSettingsModel* model, QWidget* parent = nullptr);
    NetworkSettingsModel& model() { return *model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void showHosts();

    NetworkSettingsModel* model_;
    QVBoxLayout* hostRows_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace sorvel::app
