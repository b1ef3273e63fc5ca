// The update window over a manager of its own, for looking at it and driving it under Xvfb against
// the local update server (tests/peers/update_server.py). It checks at once, as "Check for Updates…"
// does, and quits where the program would quit for the swap.
//
//     update_harness MANIFEST_URL PUBLIC_KEY_BASE64 CA_CERTIFICATE PROGRAM_FOLDER [RUNNING_TRANSFERS]
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "Sorvel/Update/UpdateManager.h"
#include "Sorvel/Update/UpdateWindowController.h"
#include "Sorvel/Update/UpdaterInstallation.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelUpdate/Check/UpdatePreferences.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    using namespace sorvel;
    if (argc < 5) {
        std::fputs(
            "usage: update_harness MANIFEST_URL PUBLIC_KEY CA_CERTIFICATE PROGRAM_FOLDER [TRANSFERS]\n",
            stderr);
        return 2;
    }
    SettingsKey::registerDefaults(SettingsStore::standard());
    QApplication application(argc, argv);
    const std::string address = argv[1];
    const auto verifier = update::UpdateVerifier::fromPublicKeyBase64(argv[2]);
    if (!verifier) {
        std::fputs("update_harness: not an Ed25519 public key\n", stderr);
        return 2;
    }
    const update::UpdateSession session{std::chrono::seconds(15), std::chrono::seconds(600),
                                        std::string(argv[3])};
    const int transfers = argc > 5 ? std::atoi(argv[5]) : 0;

    auto configuration = app::UpdateManager::Configuration::program();
    configuration.environment = [address](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == "SORVEL_UPDATE_URL" ? std::optional<std::string>(address)
                                                             : std::nullopt;
    };
    configuration.verifier = [&verifier]() -> const update::UpdateVerifier& { return *verifier; };
    configuration.checkSession = session;
    configuration.downloadSession = session;
    configuration.executable = std::string(argv[4]) + "/sorvel";
    configuration.exchangeHelper = SORVEL_EXCHANGE_HELPER;
    configuration.runningTransfers = [transfers] { return transfers; };
    app::UpdateManager manager(
        std::make_shared<update::UserDefaultsUpdatePreferences>(SettingsStore::standard(), true),
        configuration);
    app::UpdateWindowController controller(manager);
    manager.showAlert = app::showUpdateAlert;
    manager.showWindow = [&controller](const update::UpdateManifest& manifest) { controller.show(manifest); };
    manager.terminate = [] { QApplication::quit(); };
    manager.checkManually();
    return QApplication::exec();
}
