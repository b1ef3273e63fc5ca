/*
 * Relays a posting to its observers through a Qt signal and turns the loose variants an observer
 * receives back into typed folders and a selection.
 */
#include "Sorvel/Operations/Notifications.h"

namespace sorvel::app {

NotificationCenter& NotificationCenter::shared()
{
    static auto* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& information)
{
    emit posted(name, object, information);
}

std::optional<DirectoriesChange> DirectoriesChange::from(const QVariant& object,
                                                         const QVariantMap& information)
{
    // Tested first, as value() of an unrelated type gives an empty list, which would read as a
    // change to no folder.
    if (object.metaType() != QMetaType::fromType<std::vector<FileLocation>>()) {
        return std::nullopt;
    }
    DirectoriesChange change;
    change.folders = object.value<std::vector<FileLocation>>();
    auto select = information.value(directoriesChangedSelectKey);
    if (select.metaType() == QMetaType::fromType<SelectedLocations>()) {
        change.select = select.value<SelectedLocations>();
    }
    // A variant of the right type can still hold a null pointer, so the pointer itself is tested.
    if (!change.select) {
        change.select = std::make_shared<const std::unordered_set<FileLocation>>();
    }
    return change;
}

} // namespace sorvel::app
