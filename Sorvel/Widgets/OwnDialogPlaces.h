// A file dialog that shows places and a folder of its own for as long as it is open. Qt's file dialogs
// keep the last dialog's side bar, folder and history, in the process and in ~/.config/QtProject.conf,
// for every later dialog of every Qt program; this puts the ones the dialog found (the user's) back
// before the dialog goes, so that the next dialog opens with the user's own places.
//
//     QFileDialog dialog(parent);
//     OwnDialogPlaces own(dialog, places, places.back());
//     dialog.exec();
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

class QFileDialog;

namespace sorvel::app {

class OwnDialogPlaces {
public:
    // Shows `places` in the dialog's side bar and opens it at `folder`. The dialog must outlive this.
    OwnDialogPlaces(QFileDialog& dialog, const QList<QUrl>& places, const QUrl& folder);
    ~OwnDialogPlaces();
    OwnDialogPlaces(const OwnDialogPlaces&) = delete;
    OwnDialogPlaces& operator=(const OwnDialogPlaces&) = delete;

private:
    QFileDialog& dialog_;
    QList<QUrl> userPlaces_;
    QUrl userFolder_;
    QStringList userHistory_;
};

} // namespace sorvel::app
