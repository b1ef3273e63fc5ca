// Every test of the application starts in English as the program does: with the table of English's
// counted texts installed, so that "1 problem" reads as a user reads it, whichever tests ran before.
#include <gtest/gtest.h>

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Settings/Settings.h"

namespace {

class InterfaceLanguageEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        sorvel::SettingsStore::standard().remove(sorvel::SettingsKey::languageOverride);
        sorvel::app::LanguageOverride::apply(sorvel::SettingsStore::standard(), {QStringLiteral("en")});
    }
};

[[maybe_unused]] const auto* const environment =
    testing::AddGlobalTestEnvironment(new InterfaceLanguageEnvironment);

} // namespace
