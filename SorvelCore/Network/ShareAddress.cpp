#include "SorvelCore/Network/ShareAddress.h"

#include <QByteArray>
#include <QUrl>

#include "SorvelCore/Network/SMBMountInfo.h"

namespace sorvel::core::ShareAddress {

std::optional<std::string> smb(const std::string& login, const std::string& host, std::uint16_t port,
                               const std::string& share)
{
    if (host.empty()) {
        return std::nullopt;
    }
    const std::string hostText = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string portText = port == 445 ? "" : ":" + std::to_string(port);
    // The characters a path segment may hold unescaped, "/" excepted.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(share), "!$&'()*+,;=:@");
    const std::string text = "smb://" + login + hostText + portText + "/" + encoded.toStdString();
    if (!QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> ofMount(const platform::MountEntry& mount)
{
    if (mount.fsType == "cifs" || mount.fsType == "smb3") {
        std::vector<std::string> options = mount.superOptions;
        options.insert(options.end(), mount.options.begin(), mount.options.end());
        auto info = SMBMountInfo::parse(mount.mountPoint, mount.source, mount.fsType, options);
        if (!info) {
            return std::nullopt;
        }
        std::string login;
        if (info->username) {
            login = QUrl::toPercentEncoding(QString::fromStdString(*info->username)).toStdString() + "@";
            if (info->domain) {
                login = QUrl::toPercentEncoding(QString::fromStdString(*info->domain)).toStdString() + ";" + login;
            }
        }
        return smb(login, info->host, info->port, info->share);
    }
    if (mount.fsType == "nfs" || mount.fsType == "nfs4") {
        const auto colon = mount.source.find(":/");
        if (colon == std::string::npos || colon == 0) {
            return std::nullopt;
        }
        std::string host = mount.source.substr(0, colon);
        if (host.find(':') != std::string::npos && !host.starts_with("[")) {
            host = "[" + host + "]";
        }
        return "nfs://" + host + mount.source.substr(colon + 1);
    }
    return std::nullopt;
}

} // namespace sorvel::core::ShareAddress
