#include "Sorvel/Widgets/OwnDialogPlaces.h"

#include <QFileDialog>

namespace sorvel::app {

OwnDialogPlaces::OwnDialogPlaces(QFileDialog& dialog, const QList<QUrl>& places, const QUrl& folder)
    : dialog_(dialog), userPlaces_(dialog.sidebarUrls()), userFolder_(dialog.directoryUrl()),
      userHistory_(dialog.history())
{
    dialog_.setSidebarUrls(places);
    dialog_.setDirectoryUrl(folder);
}

OwnDialogPlaces::~OwnDialogPlaces()
{
    // What the dialog saves as it goes, and what the next dialog of this run starts from (the last
    // folder a dialog was set to), are the user's again.
    dialog_.setSidebarUrls(userPlaces_);
    dialog_.setHistory(userHistory_);
    dialog_.setDirectoryUrl(userFolder_);
}

} // namespace sorvel::app
