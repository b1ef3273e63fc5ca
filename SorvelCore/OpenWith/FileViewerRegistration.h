// Making this program the desktop's file manager, and withdrawing that: the program is the file
// manager when it is the default application for "inode/directory"; only our own entry is touched.
#pragma once

#include <optional>
#include <string>

namespace sorvel::core {

class FileViewerPreferenceStore {
public:
    virtual ~FileViewerPreferenceStore() = default;
    virtual std::optional<std::string> value(const std::string& key) = 0;
    // A value registers it; none withdraws the value now in force.
    virtual void set(const std::optional<std::string>& value, const std::string& key) = 0;
};

// The user's mimeapps.list: registering puts our ID before the user's earlier choices, withdrawing
// takes it out again, so the earlier default comes back.
class MimeAppsPreferenceStore : public FileViewerPreferenceStore {
public:
    std::optional<std::string> value(const std::string& key) override;
    void set(const std::optional<std::string>& value, const std::string& key) override;
};

namespace FileViewerRegistration {

inline constexpr const char* key = "inode/directory";
// This program's desktop-file ID.
inline constexpr const char* desktopID = "vantrel.Sorvel.desktop";

void apply(bool enabled, const std::string& desktopID, FileViewerPreferenceStore& store);
bool isFileViewer(const std::string& desktopID, FileViewerPreferenceStore& store);

} // namespace FileViewerRegistration

} // namespace sorvel::core
