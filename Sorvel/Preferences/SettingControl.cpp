/*
 * Binds one settings key to a value of a fixed kind and keeps the shown value in step with the
 * store. A user's change goes through setValue(), which bounds and snaps it and writes it to the
 * store without touching shown_. The change signal then reaches storeChanged(), which reads the
 * key again, updates shown_ and runs signal, hooks and log line in that order. Changes made
 * elsewhere take the same path from the signal on, so both are handled alike.
 */
#include "Sorvel/Preferences/SettingControl.h"

#include <algorithm>
#include <cmath>

#include "Sorvel/Preferences/SettingChange.h"
#include "Sorvel/State/SettingsChanges.h"

namespace sorvel::app {

namespace {

// A key without a registered default gives nullopt, and defaultValue() then falls back by kind.
std::optional<SettingValue> registeredDefault(const std::string& key)
{
    for (const auto& [name, value] : SettingsKey::registeredDefaults()) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

// Matches the held type exactly and converts nothing: a whole number asked for as double gives the
// fallback.
template <typename T> T as(const SettingValue& value, T fallback)
{
    const auto* x = std::get_if<T>(&value);
    return x != nullptr ? *x : fallback;
}

} // namespace

SettingControl::Spec SettingControl::toggle(std::string key)
{
    return Spec{std::move(key), Kind::toggle, 0, 1, 1, {}};
}

SettingControl::Spec SettingControl::stepper(std::string key, std::int64_t minimum, std::int64_t maximum,
                                             std::int64_t step)
{
    return Spec{std::move(key),
                Kind::stepper,
                static_cast<double>(minimum),
                static_cast<double>(maximum),
                static_cast<double>(step),
                {}};
}

SettingControl::Spec SettingControl::slider(std::string key, double minimum, double maximum, double step)
{
    return Spec{std::move(key), Kind::slider, minimum, maximum, step, {}};
}

SettingControl::Spec SettingControl::picker(std::string key, std::vector<Choice> choices)
{
    return Spec{std::move(key), Kind::picker, 0, 0, 1, std::move(choices)};
}

SettingControl::SettingControl(Spec spec, SettingsChanges& changes, QObject* parent)
    : QObject(parent), spec_(std::move(spec)), store_(changes.store())
{
    // Read before connecting, so the first value counts as no change: no signal, hook or log line
    // comes from it.
    shown_ = read();
    connect(&changes, &SettingsChanges::changed, this, &SettingControl::storeChanged);
}

SettingValue SettingControl::defaultValue() const
{
    auto registered = registeredDefault(spec_.key);
    switch (spec_.kind) {
    case Kind::toggle:
        return registered ? as<bool>(*registered, false) : false;
    case Kind::stepper:
        // Bounded as well, so a stepper from 1 to 100 without a registered default starts at 1,
        // not at 0.
        return bounded(registered ? as<std::int64_t>(*registered, 0) : std::int64_t{0});
    case Kind::slider:
        return bounded(registered ? as<double>(*registered, spec_.minimum) : spec_.minimum);
    case Kind::picker:
        // A registered default that is not among the choices cannot be shown, so the first choice
        // stands in for it.
        if (registered) {
            for (const auto& choice : spec_.choices) {
                if (choice.value == *registered) {
                    return choice.value;
                }
            }
        }
        return spec_.choices.empty() ? SettingValue(std::string()) : spec_.choices.front().value;
    }
    return false;
}

SettingValue SettingControl::read() const
{
    switch (spec_.kind) {
    case Kind::toggle:
        return store_.boolValue(spec_.key);
    case Kind::stepper:
        return bounded(store_.integer(spec_.key));
    case Kind::slider:
        // A stored value that is not a finite number reads as the default.
        return bounded(store_.doubleValue(spec_.key));
    case Kind::picker: {
        // The type of the default decides which getter reads the store, so the choices of one
        // picker must all hold the same type, whole numbers or texts.
        const auto fallback = defaultValue();
        SettingValue stored;
        if (std::holds_alternative<std::int64_t>(fallback)) {
            stored = store_.integer(spec_.key);
        } else {
            stored = store_.string(spec_.key).value_or(as<std::string>(fallback, {}));
        }
        for (const auto& choice : spec_.choices) {
            if (choice.value == stored) {
                return stored;
            }
        }
        return fallback;
    }
    }
    return false;
}

SettingValue SettingControl::bounded(const SettingValue& value) const
{
    switch (spec_.kind) {
    case Kind::toggle:
        return as<bool>(value, false);
    case Kind::stepper: {
        // A decimal is rounded to the nearest whole number, halves away from zero (2.5 gives 3).
        // Any other type counts as 0 and is then raised or lowered into the range.
        auto n = std::holds_alternative<double>(value)
                     ? static_cast<std::int64_t>(std::llround(std::get<double>(value)))
                     : as<std::int64_t>(value, 0);
        return std::clamp(n, static_cast<std::int64_t>(spec_.minimum),
                          static_cast<std::int64_t>(spec_.maximum));
    }
    case Kind::slider: {
        double x = std::holds_alternative<std::int64_t>(value)
                       ? static_cast<double>(std::get<std::int64_t>(value))
                       : as<double>(value, spec_.minimum);
        // Must come before the clamp, which would let NaN through because its comparisons with the
        // bounds are all false.
        if (!std::isfinite(x)) {
            return as<double>(defaultValue(), spec_.minimum);
        }
        return std::clamp(x, spec_.minimum, spec_.maximum);
    }
    case Kind::picker:
        return value;
    }
    return value;
}

bool SettingControl::isOn() const
{
    return as<bool>(shown_, false);
}

std::int64_t SettingControl::number() const
{
    return as<std::int64_t>(shown_, 0);
}

double SettingControl::decimal() const
{
    return as<double>(shown_, 0);
}

std::string SettingControl::text() const
{
    return as<std::string>(shown_, {});
}

int SettingControl::choiceIndex() const
{
    // Also gives 0 when nothing matches, so an index of 0 does not prove that the first choice is
    // shown.
    for (std::size_t i = 0; i < spec_.choices.size(); ++i) {
        if (spec_.choices[i].value == shown_) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void SettingControl::setValue(const SettingValue& value)
{
    SettingValue next = bounded(value);
    if (spec_.kind == Kind::stepper && spec_.step > 1) {
        // On the steps from the minimum, the way the stepper moves.
        auto step = static_cast<std::int64_t>(spec_.step);
        auto minimum = static_cast<std::int64_t>(spec_.minimum);
        auto n = std::get<std::int64_t>(next);
        // Adding half a step before the whole-number division rounds to the nearest step. With
        // minimum 10 and step 5, 17 gives 10 + 9 / 5 * 5 = 15 and 18 gives 10 + 10 / 5 * 5 = 20.
        // The clamp is needed where the maximum is not itself on a step.
        next = std::clamp(minimum + (n - minimum + step / 2) / step * step, minimum,
                          static_cast<std::int64_t>(spec_.maximum));
    } else if (spec_.kind == Kind::slider && spec_.step > 0) {
        double x = std::get<double>(next);
        next = std::clamp(spec_.minimum + std::round((x - spec_.minimum) / spec_.step) * spec_.step,
                          spec_.minimum, spec_.maximum);
    }
    // bounded() passes picker values through unchanged, so a value outside the choices is dropped
    // here before it can be stored.
    if (spec_.kind == Kind::picker) {
        auto found = std::ranges::find_if(spec_.choices, [&](const Choice& c) { return c.value == next; });
        if (found == spec_.choices.end()) {
            return;
        }
    }
    // Compared with what is shown, not with what is stored: if 500 is stored and the maximum is
    // 100, setting 100 writes nothing and 500 stays.
    if (next == shown_) {
        return;
    }
    store_.set(spec_.key, next);
}

void SettingControl::setChoice(int index)
{
    if (index >= 0 && index < static_cast<int>(spec_.choices.size())) {
        setValue(spec_.choices[static_cast<std::size_t>(index)].value);
    }
}

void SettingControl::storeChanged(const QString& key)
{
    if (key.toStdString() != spec_.key) {
        return;
    }
    SettingValue now = read();
    // Different stored values can show the same: with a maximum of 100, a change from 500 to 300
    // shows 100 both times and ends here, without signal or log line.
    if (now == shown_) {
        return;
    }
    // Set before the signal, so that slots which call value() or decimal() already get the new
    // value.
    shown_ = now;
    emit valueChanged();
    if (beforeLog) {
        beforeLog(shown_);
    }
    logChange(spec_.key, shown_);
    if (afterLog) {
        afterLog(shown_);
    }
}

} // namespace sorvel::app
