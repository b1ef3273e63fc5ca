/*
 * Puts painted buttons into Qt's accessibility tree. Once install() has registered the factory, Qt
 * gets a Container from it for a widget that implements DrawnButtonSource. The Container asks the
 * widget for its current buttons on each call and keeps one ButtonInterface per key. That
 * interface stores no label or place but looks them up by key, so it follows repaints. A press
 * runs back through doAction() to the widget.
 */
#include "SorvelDiskUsageUI/Views/DrawnButtons.h"

#include <map>
#include <optional>

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

namespace sorvel::diskusage {

namespace {

// QWidget and DrawnButtonSource are unrelated bases, so getting from one to the other takes
// dynamic_cast; null means the widget offers no buttons.
DrawnButtonSource* sourceOf(QWidget* widget)
{
    return dynamic_cast<DrawnButtonSource*>(widget);
}

class ButtonInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonInterface(QWidget* widget, std::uint64_t key) : widget_(widget), key_(key) {}

    bool isValid() const override { return current().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(widget_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const auto button = current();
        return t == QAccessible::Name && button ? button->label : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const auto button = current();
        // Mapping moves the corner and leaves the size: a button at (10, 20) in a widget at (100,
        // 200) on the screen is reported at (110, 220).
        return button ? QRect(widget_->mapToGlobal(button->rect.topLeft()), button->rect.size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast has to come before the change to void*, because the action interface is the
        // second base and its address can differ from this.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // isValid() has just found the source and the key, so the dereference holds; a press on a
        // vanished button ends here.
        if (name == pressAction() && isValid()) {
            sourceOf(widget_.data())->pressDrawnButton(key_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    std::optional<DrawnButton> current() const
    {
        DrawnButtonSource* source = widget_ ? sourceOf(widget_.data()) : nullptr;
        if (source == nullptr) {
            return std::nullopt;
        }
        for (auto& button : source->drawnButtons()) {
            if (button.key == key_) {
                return button;
            }
        }
        return std::nullopt;
    }

    QPointer<QWidget> widget_;
    std::uint64_t key_;
};

class Container : public QAccessibleWidget {
public:
    explicit Container(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
    ~Container() override
    {
        // Qt holds these interfaces by id, with no QObject whose end would remove them, so they
        // are deleted here. Entries for vanished keys stay until then.
        for (const auto& [key, id] : buttons_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return static_cast<int>(source().drawnButtons().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto buttons = source().drawnButtons();
        if (index < 0 || index >= static_cast<int>(buttons.size())) {
            return nullptr;
        }
        // Cached by key, not by index: a button that moves in the list keeps its interface, which
        // lets indexOfChild() compare pointers.
        const auto key = buttons[static_cast<std::size_t>(index)].key;
        auto it = buttons_.find(key);
        if (it == buttons_.end()) {
            it = buttons_
                     .emplace(key,
                              QAccessible::registerAccessibleInterface(new ButtonInterface(widget(), key)))
                     .first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? source().drawnButtonsLabel() : QAccessibleWidget::text(t);
    }

private:
    // The factory makes a Container just for widgets that pass sourceOf(), so the result is
    // dereferenced without a test.
    DrawnButtonSource& source() const { return *sourceOf(widget()); }

    // Mutable because child() is const yet adds an entry when a key is first asked for.
    mutable std::map<std::uint64_t, QAccessible::Id> buttons_;
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Asked once per class of the object, its own first.
    if (object == nullptr || !object->isWidgetType() ||
        className != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    return sourceOf(widget) != nullptr ? new Container(widget) : nullptr;
}

} // namespace

void DrawnButtons::install()
{
    // A static local is initialised once, so further calls register nothing; the comma expression
    // gives it a value to hold.
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

} // namespace sorvel::diskusage
