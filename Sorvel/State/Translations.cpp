#include "Sorvel/State/Translations.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include <QString>
#include <QTranslator>

namespace sorvel::app {

namespace {

// The compiled files, by language: resources of the program (Sorvel/CMakeLists.txt).
const std::map<std::string, QString, std::less<>>& files()
{
    static const std::map<std::string, QString, std::less<>> paths{
        {"en", QStringLiteral(":/translations/sorvel_en.qm")},
        {"fr", QStringLiteral(":/translations/sorvel_fr.qm")},
    };
    return paths;
}

} // namespace

const std::vector<std::string>& Translations::languages()
{
    static const std::vector<std::string> identifiers{"fr"};
    return identifiers;
}

const QTranslator* Translations::translator(std::string_view language)
{
    // Each loaded once and never changed, so several threads may translate with it at once.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<QTranslator>, std::less<>> loaded;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(language); it != loaded.end()) {
        return it->second.get();
    }
    auto file = files().find(language);
    if (file == files().end()) {
        return nullptr;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file->second)) {
        translator.reset();
    }
    return loaded.emplace(std::string(language), std::move(translator)).first->second.get();
}

std::optional<std::string> Translations::lookup(std::string_view language, std::string_view english,
                                                std::optional<std::int64_t> count)
{
    const auto* table = translator(language);
    if (table == nullptr) {
        return std::nullopt;
    }
    const std::string key(english);
    QString translated;
    // A counted text answers with its form for the count; any other text has no form beyond the first
    // and answers only when asked without a count. A counted text asked without one reads as its key
    // does, in the form for more than one, rather than in the singular.
    auto n = std::clamp<std::int64_t>(count.value_or(2), 0, std::numeric_limits<int>::max());
    translated = table->translate(context, key.c_str(), nullptr, static_cast<int>(n));
    if (translated.isEmpty()) {
        translated = table->translate(context, key.c_str(), nullptr, -1);
    }
    if (translated.isEmpty()) {
        return std::nullopt;
    }
    return translated.toStdString();
}

} // namespace sorvel::app
