// The Applications tab as a model: the per-type Open With choices of this program (MIME types to
// desktop-file IDs, kept by OpenWithPreferences), sorted by the types' descriptions, each row with the
// applications its picker offers and the desktop's own default for the type, loaded off the UI thread.
// Every change goes through the store and comes back through its change notification; the desktop's
// own defaults (mimeapps.list) are never changed here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

namespace sorvel::core {
class OpenWithPreferences;
}

namespace sorvel::app {

class ApplicationsSettingsModel : public QObject {
    Q_OBJECT

public:
    struct Application {
        std::string desktopID;
        QString name;
        bool operator==(const Application&) const = default;
    };
    struct Choice {
        std::string type;      // the MIME type
        std::string desktopID; // the chosen application
        QString name;          // the type's description, else its identifier
        QString extensions;    // ".md, .markdown"
        // Filled by the row's load: the picker's entries (the chosen application first) and the name
        // of the desktop's default application ("none" without one).
        bool loaded = false;
        std::vector<Application> applications;
        QString desktopDefault;
    };

    // The type's description in the interface language, else its identifier.
    static QString typeName(const std::string& type);
    // The type's file name extensions, each after a dot, joined by ", "; empty without any.
    static QString extensions(const std::string& type);
    // The picker's entries: the applications the desktop offers for the type, the effective one
    // first, each desktop-file ID once; `including` (the chosen application) in front when the desktop
    // does not list it, as "ID (not installed)" when it is not installed.
    static std::vector<Application> applications(const std::string& type,
                                                 const std::optional<std::string>& including);
    // The name of the desktop's default application for the type, or "none".
    static QString desktopDefaultName(const std::string& type);
    // The type a typed extension names: blanks and dots around it dropped, then the type of its last
    // dot-separated part. None for an empty text, one holding "/", and an extension of programs.
    static std::optional<std::string> typeForExtension(const QString& typed);
    // The desktop-file ID of a desktop entry in one of the applications folders; none elsewhere.
    static std::optional<std::string> applicationForEntry(const std::string& path);

    // Over the program's store; lists nothing before the first reload().
    explicit ApplicationsSettingsModel(QObject* parent = nullptr);
    ~ApplicationsSettingsModel() override;

    const std::vector<Choice>& choices() const { return choices_; }
    // Rebuilds the list from the store and starts each row's load.
    void reload();
    // The row's picker chose an application: stored unless it is the one the row shows.
    void choose(std::size_t row, const std::string& desktopID);
    // The row's remove button: the type opens with the desktop's default again.
    void reset(std::size_t row);
    // The add sheet's Add.
    void add(const std::string& type, const std::string& desktopID);

signals:
    // The whole list was rebuilt.
    void choicesReset();
    // One row's load finished.
    void rowLoaded(int row);

private:
    void startLoads();

    std::vector<Choice> choices_;
    std::uint64_t generation_ = 0;
    int observer_ = 0;
};

} // namespace sorvel::app
