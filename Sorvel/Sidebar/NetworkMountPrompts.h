// The sidebar's answers to what a network mount asks: GVfs's login request, shown in a login sheet of
// ours (the password is never offered for saving), and the choice of a share when the address names
// none. Each question opens a window-modal sheet on the main thread and answers when it closes.
#pragma once

#include <QPointer>
#include <QWidget>

#include "SorvelCore/Network/NetworkMounter.h"

namespace sorvel::app {

class NetworkMountPrompts : public core::MountInteraction {
public:
    // Object names of the two sheets, for tests and accessibility.
    static constexpr const char* loginSheetName = "networkLoginSheet";
    static constexpr const char* shareSheetName = "networkShareSheet";

    explicit NetworkMountPrompts(QWidget* window) : window_(window) {}

    void askLogin(const LoginRequest& request, std::function<void(std::optional<Login>)> answer) override;
    void chooseShare(const std::string& server, const std::vector<std::string>& shares,
                     std::function<void(std::optional<std::string>)> answer) override;

private:
    QPointer<QWidget> window_;
};

} // namespace sorvel::app
