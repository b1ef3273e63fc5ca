// Qt's file dialogs in the program's locale. Their list writes sizes and dates in the system's locale
// (the environment's LANG), not in the default locale the interface language sets, so under a language
// chosen in the settings they would read "6.31 KiB" and English months. Installed on the application,
// this gives every file dialog of the program, the disk-usage window's among them, a view of its list
// that writes them in the default locale as the panes do.
#pragma once

class QApplication;

namespace sorvel::app::FileDialogLocale {

void install(QApplication& application);

} // namespace sorvel::app::FileDialogLocale
