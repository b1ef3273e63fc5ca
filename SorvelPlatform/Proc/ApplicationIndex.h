// The installed desktop entries by the executable they start, so a running process can be shown
// with its application's name and desktop-file ID.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace sorvel::platform {

struct DesktopApplication {
    std::string desktopID; // "org.gnome.gedit.desktop"
    std::string name;      // the entry's localised Name
    bool isShown = false;  // listed in menus (not NoDisplay, not hidden)
    bool operator==(const DesktopApplication&) const = default;
};

class ApplicationIndex {
public:
    // Reads the desktop entries of the XDG data folders through GIO.
    static ApplicationIndex load();
    // An index over given entries: executable base name → application.
    explicit ApplicationIndex(std::map<std::string, DesktopApplication> byExecutable)
        : byExecutable_(std::move(byExecutable))
    {
    }

    // The entry whose executable has the process's executable's base name, else the one whose base
    // name starts with the kernel's command name when that name was cut at 15 bytes.
    std::optional<DesktopApplication> match(const std::optional<std::string>& executablePath,
                                            const std::optional<std::string>& commandName) const;

private:
    std::map<std::string, DesktopApplication> byExecutable_;
};

} // namespace sorvel::platform
