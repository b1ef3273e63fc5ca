// One control of the settings window as a model: the settings key it is bound to, what it shows (the
// stored value, read as the control's type, else the registered default; a number out of range shows
// the nearest bound), and the change it stores at once. After every change of the stored value,
// whoever made it (this control, a menu command elsewhere), it runs its change handler: the hook that
// must come first (the Log tab's logger settings), the "Setting changed" line, then the side effect.
// A stored value that shows otherwise than it is stored stays untouched until the user changes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

class SettingsChanges;

class SettingControl : public QObject {
    Q_OBJECT

public:
    enum class Kind {
        toggle,  // bool
        stepper, // whole number from minimum to maximum in steps
        slider,  // decimal from minimum to maximum in steps
        picker,  // one of `choices`
    };
    struct Choice {
        QString label; // localised
        SettingValue value;
    };
    struct Spec {
        std::string key;
        Kind kind = Kind::toggle;
        double minimum = 0;
        double maximum = 0;
        double step = 1;
        std::vector<Choice> choices;
    };
    using Handler = std::function<void(const SettingValue& value)>;

    static Spec toggle(std::string key);
    static Spec stepper(std::string key, std::int64_t minimum, std::int64_t maximum, std::int64_t step = 1);
    static Spec slider(std::string key, double minimum, double maximum, double step);
    static Spec picker(std::string key, std::vector<Choice> choices);

    SettingControl(Spec spec, SettingsChanges& changes, QObject* parent = nullptr);

    const Spec& spec() const { return spec_; }
    const std::string& key() const { return spec_.key; }
    // The registered default of the key, as this control's type.
    SettingValue defaultValue() const;

    // What the control shows.
    const SettingValue& value() const { return shown_; }
    bool isOn() const;
    std::int64_t number() const;
    double decimal() const;
    std::string text() const;
    // For a picker: the index of the shown choice.
    int choiceIndex() const;

    // The user's change: bounded, snapped to the steps from the minimum, and stored unless it is what
    // the control already shows.
    void setValue(const SettingValue& value);
    void setChoice(int index);

    // The change handler's parts around the log line.
    Handler beforeLog;
    Handler afterLog;

signals:
    // After `value()` changed, before the change handler runs.
    void valueChanged();

private:
    void storeChanged(const QString& key);
    SettingValue read() const;
    SettingValue bounded(const SettingValue& value) const;

    Spec spec_;
    SettingsStore& store_;
    SettingValue shown_;
};

} // namespace sorvel::app
