// Entry point of the sorvel executable: checks for a display, prepares the settings and the interface
// language before the first text exists, then hands over to the application.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "Sorvel/App/MainWindow.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Settings/Settings.h"

namespace {

bool hasDisplay()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (!hasDisplay()) {
        std::fprintf(stderr, "sorvel: no display found (set DISPLAY or WAYLAND_DISPLAY)\n");
        return 1;
    }
    sorvel::SettingsKey::registerDefaults(sorvel::SettingsStore::standard());
    sorvel::app::LanguageOverride::apply();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvel"));
    QApplication::setOrganizationName(QStringLiteral("Sorvel"));
    sorvel::app::MainWindow window;
    window.show();
    return QApplication::exec();
}
