// The program's notifications between subsystems: a name, an object and a map of further information,
// posted on the main thread and delivered synchronously to every observer, whoever posted them. The
// operation centre declares the two about folders and display options and posts the first:
//
//     connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
//             [this](const QString& name, const QVariant& object, const QVariantMap& info) {
//                 if (name != sorvelDirectoriesChanged) return;
//                 auto change = DirectoriesChange::from(object, info); // none: not a list of locations
//                 if (change && contains(change->folders, location())) reload(change->select);
//             });
#pragma once

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::app {

// Folders changed. Object: the affected folders (std::vector<FileLocation>, in the poster's order,
// repeats allowed). Information: the key "select" with the items to select (SelectedLocations, shared
// so that the tens of thousands a copy made are never copied on the UI thread), or no information at
// all when there is nothing to select.
inline const QString sorvelDirectoriesChanged = QStringLiteral("vantrel.Sorvel.directoriesChanged");
// Display options changed; no object, no information.
inline const QString sorvelDisplayOptionsChanged = QStringLiteral("vantrel.Sorvel.displayOptionsChanged");
inline const QString directoriesChangedSelectKey = QStringLiteral("select");

class NotificationCenter : public QObject {
    Q_OBJECT

public:
    // Made at first use; never destroyed.
    static NotificationCenter& shared();

    // Main thread; the observers run before it returns.
    void post(const QString& name, const QVariant& object = {}, const QVariantMap& information = {});

signals:
    void posted(const QString& name, const QVariant& object, const QVariantMap& information);
};

using SelectedLocations = std::shared_ptr<const std::unordered_set<FileLocation>>;

struct DirectoriesChange {
    std::vector<FileLocation> folders;
    // Never null: an empty set when there is nothing to select.
    SelectedLocations select;

    // The notification's object and information as a posting of the centre; none when the object is
    // not a list of locations. A missing or mistyped "select" selects nothing.
    static std::optional<DirectoriesChange> from(const QVariant& object, const QVariantMap& information);
};

} // namespace sorvel::app

Q_DECLARE_METATYPE(std::vector<sorvel::FileLocation>)
Q_DECLARE_METATYPE(sorvel::app::SelectedLocations)
