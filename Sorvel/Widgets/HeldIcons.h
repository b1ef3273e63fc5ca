// Theme icons whose pictures are held in memory, decoded. The icons a window draws first, whatever it
// shows, are read and decoded once off the UI thread; an icon drawn from them later reads no file,
// whatever the disk or the page cache does meanwhile. Until its pictures arrive such an icon draws as
// the theme's own does, and every copy of it made before then draws from memory once they have.
//
//     HeldIcons::hold({"folder", "dialog-error"}, QIcon::themeSearchPaths(), themes);   // once, at start
//     QIcon icon = HeldIcons::icon(QStringLiteral("folder"));    // any theme icon; a held one from memory
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include <QIcon>
#include <QStringList>

class QApplication;

namespace sorvel::app::HeldIcons {

// Reads the pictures of the icons `names` in the background: from the first of `themes` that has the
// icon under the folders `searchPaths`, each picture file it has, and its scalable picture drawn at the
// sizes the windows draw icons at. Once.
void hold(const QStringList& names, const QStringList& searchPaths, const QStringList& themes);
// The theme's icon of `name`, held or not.
QIcon icon(const QString& name);
// Whether the pictures of every held icon have arrived.
bool arrived();
// Makes the application's style draw its message-box symbols (the ones QMessageBox shows) as the held
// icons of the same names.
void useInStyle(QApplication& application);

// The picture files of the icons `names` in the themes `themes` under the folders `searchPaths`, at
// every size a theme has them: "<path>/<theme>/<size>/<context>/<name>.<png|svg>" and the ".symbolic.png"
// pictures. Reads folders only; any thread.
std::vector<std::string> themeFiles(const QStringList& names, const QStringList& searchPaths,
                                    const QStringList& themes);

} // namespace sorvel::app::HeldIcons
