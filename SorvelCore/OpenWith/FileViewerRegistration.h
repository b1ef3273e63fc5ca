// Making this program the desktop's file manager, and withdrawing that: the program is the file
// manager when it is the default application for "inode/directory"; only our own entry is touched.
#pragma once

#include <optional>
#include <string>

#include "SorvelCore/OpenWith/OwnDesktopEntry.h"

namespace sorvel {
class SettingsStore;
}

namespace sorvel::core {

class FileViewerPreferenceStore {
public:
    virtual ~FileViewerPreferenceStore() = default;
    virtual std::optional<std::string> value(const std::string& key) = 0;
    // A value registers it; none withdraws the value now in force.
    virtual void set(const std::optional<std::string>& value, const std::string& key) = 0;
};

// The mimeapps.list files. The registration in force is the default the lists name, read in the
// specification's order, with our own entry counted whether it is installed or not. Registering puts
// our ID first in the list where it takes effect (a desktop's own list when that names the type) and
// remembers, beside the setting, the default it replaced; withdrawing takes our ID out of every list
// of the user's that holds it and puts the remembered default back when it is not in force again.
class MimeAppsPreferenceStore : public FileViewerPreferenceStore {
public:
    explicit MimeAppsPreferenceStore(std::string ownDesktopID = OwnDesktopEntry::desktopID);
    MimeAppsPreferenceStore(std::string ownDesktopID, SettingsStore& memory);

    std::optional<std::string> value(const std::string& key) override;
    void set(const std::optional<std::string>& value, const std::string& key) override;

private:
    // The default another application would get now: installed entries only.
    std::optional<std::string> defaultInForce(const std::string& key) const;

    std::string ownID_;
    SettingsStore& memory_;
};

namespace FileViewerRegistration {

inline constexpr const char* key = "inode/directory";
// This program's desktop-file ID.
inline constexpr const char* desktopID = OwnDesktopEntry::desktopID;
// Where the default that registering replaced is remembered, beside the setting that registers.
inline constexpr const char* replacedKey = "general.defaultFileViewerReplaced";

void apply(bool enabled, const std::string& desktopID, FileViewerPreferenceStore& store);
bool isFileViewer(const std::string& desktopID, FileViewerPreferenceStore& store);

} // namespace FileViewerRegistration

} // namespace sorvel::core
