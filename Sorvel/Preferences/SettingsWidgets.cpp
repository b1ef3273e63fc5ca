/*
 * Builds the scrolling page of a settings tab and ties widgets to SettingControl objects in both
 * directions. A bound widget takes the control's current value before its signals are connected,
 * so building a page stores nothing. After that the user's change goes into the control, and the
 * control's valueChanged makes the widget read the value again with its signals blocked, which
 * keeps the two from answering each other. Each connection ends when the widget or the control is
 * destroyed, whichever goes first.
 */
#include "Sorvel/Preferences/SettingsWidgets.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Sorvel/Preferences/SettingControl.h"
#include "Sorvel/State/Localization.h"

namespace sorvel::app {

namespace {

// The secondary style: the text colour taken most of the way toward the background, readable on it.
void dim(QLabel* label)
{
    // Weights of 60 for the text and 40 for the background: black (0) on white (255) gives (0 * 60
    // + 255 * 40) / 100 = 102 per channel. The mix is taken once, from the palette the label has
    // at this call.
    QPalette palette = label->palette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    auto mix = [](int a, int b) { return (a * 60 + b * 40) / 100; };
    palette.setColor(
        QPalette::WindowText,
        QColor(mix(text.red(), back.red()), mix(text.green(), back.green()), mix(text.blue(), back.blue())));
    label->setPalette(palette);
}

} // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The inner page follows the viewport's width, so with no horizontal bar wrapping labels break
    // their lines instead of running out of sight.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(12, 6, 12, 6);
    content_->setSpacing(6);
    // Has to stay the last item: it takes the spare height, and addSection counts on it when it
    // inserts before the end.
    content_->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}

// On a new page count() is 1, the stretch alone, so the first section goes in at 0 and the second
// at 1, in the order of the calls.
QVBoxLayout* SettingsPage::addSection(const QString& title)
{
    auto* box = new QGroupBox(title, content_->parentWidget());
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(9, 4, 9, 6);
    rows->setSpacing(3);
    // Before the closing stretch, so the sections stay at the top.
    content_->insertWidget(content_->count() - 1, box);
    return rows;
}

// Each takeAt(0) hands over one item, until an empty layout gives null. Spacers go as well, so a
// page's content() would lose the closing stretch that addSection needs.
void clearRows(QBoxLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Not deleted at once, since the call may come from a signal of a widget in this very
            // row.
            widget->deleteLater();
        }
        delete item;
    }
}

QLabel* makeNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    dim(label);
    return label;
}

QLabel* makeSecondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    dim(label);
    return label;
}

namespace {

// A label that toggles its check box when clicked, as the box's own text would; unlike that text, it
// wraps, so a long label in a longer language stays whole within the window's width.
class ToggleLabel : public QLabel {
public:
    // The box is only borrowed; bindToggle puts both into the same row, which owns them. As the
    // label's buddy the box also gets the focus from a mnemonic in the text.
    ToggleLabel(const QString& text, QCheckBox* box) : QLabel(text), box_(box)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setBuddy(box);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (box_->isEnabled()) {
            // click() makes the box emit toggled, so the control is told just as for a click on
            // the box itself.
            box_->click();
        }
    }

private:
    QCheckBox* box_;
};

} // namespace

QWidget* bindToggle(SettingControl& control, const QString& label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* box = new QCheckBox;
    box->setObjectName(QString::fromStdString(control.key()));
    box->setAccessibleName(label);
    box->setChecked(control.isOn());
    line->addWidget(box, 0, Qt::AlignTop);
    line->addWidget(new ToggleLabel(label, box), 1);
    QObject::connect(box, &QCheckBox::toggled, &control, [&control](bool on) { control.setValue(on); });
    QObject::connect(&control, &SettingControl::valueChanged, box, [box, &control] {
        QSignalBlocker block(box);
        box->setChecked(control.isOn());
    });
    return row;
}

QComboBox* bindPicker(SettingControl& control, const QString& label, QBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(label);
    auto* picker = new QComboBox;
    picker->setObjectName(QString::fromStdString(control.key()));
    title->setBuddy(picker);
    for (const auto& choice : control.spec().choices) {
        picker->addItem(choice.label);
    }
    picker->setCurrentIndex(control.choiceIndex());
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(picker);
    layout->addLayout(row);
    // activated fires for the user's choice alone, not for setCurrentIndex. The index counts in
    // spec().choices, from which the items were added in order.
    QObject::connect(picker, &QComboBox::activated, &control,
                     [&control](int index) { control.setChoice(index); });
    QObject::connect(&control, &SettingControl::valueChanged, picker, [picker, &control] {
        QSignalBlocker block(picker);
        picker->setCurrentIndex(control.choiceIndex());
    });
    return picker;
}

// The format is kept as a bare pointer and read again at every change of the value, so it must
// outlive the stepper, as a string literal does. Range and step are cut to int, which suits
// whole-number settings.
QSpinBox* bindStepper(SettingControl& control, const char* format, QBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    auto* before = new QLabel;
    auto* after = new QLabel;
    auto* stepper = new QSpinBox;
    stepper->setObjectName(QString::fromStdString(control.key()));
    const auto& spec = control.spec();
    stepper->setRange(static_cast<int>(spec.minimum), static_cast<int>(spec.maximum));
    stepper->setSingleStep(static_cast<int>(spec.step));
    // Typing 150 reports one value when the entry is finished, not 1, 15 and 150.
    stepper->setKeyboardTracking(false);
    before->setBuddy(stepper);
    row->addWidget(before);
    row->addWidget(stepper);
    row->addWidget(after);
    row->addStretch(1);
    layout->addLayout(row);
    // The label is the whole localised text with the number; the box stands where the number is.
    auto show = [before, after, stepper, &control, format] {
        const QString text = QString::fromStdString(sorvel::localizedTemplate(format, control.number()));
        // Finds %d as well as %lld and %1$lld. "Keep %lld days" puts "Keep" before the box and
        // "days" after it; a text without a number stands whole before the box, and the second
        // label hides.
        static const QRegularExpression number(QStringLiteral("%(\\d+\\$)?l*d"));
        const auto match = number.match(text);
        before->setText(match.hasMatch() ? text.left(match.capturedStart()).trimmed() : text);
        after->setText(match.hasMatch() ? text.mid(match.capturedEnd()).trimmed() : QString());
        after->setVisible(!after->text().isEmpty());
        QSignalBlocker block(stepper);
        stepper->setValue(static_cast<int>(control.number()));
    };
    show();
    QObject::connect(stepper, &QSpinBox::valueChanged, &control,
                     [&control](int value) { control.setValue(std::int64_t{value}); });
    QObject::connect(&control, &SettingControl::valueChanged, stepper, show);
    return stepper;
}

QSlider* bindSlider(SettingControl& control, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromStdString(control.key()));
    const auto& spec = control.spec();
    // Rounded, because a quotient can fall just short of a whole number: 0.3 / 0.1 comes out below
    // 3 and would be cut to 2. With minimum 0.5, maximum 2 and step 0.25 there are 6 steps;
    // position 3 stands for 0.5 + 3 * 0.25 = 1.25, and 1.25 leads back to 3. The step must not be
    // zero.
    const int steps = static_cast<int>(std::lround((spec.maximum - spec.minimum) / spec.step));
    // Positions are steps from the minimum, so only the steps can be chosen.
    slider->setRange(0, steps);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::NoTicks);
    auto position = [&control, spec] {
        return static_cast<int>(std::lround((control.decimal() - spec.minimum) / spec.step));
    };
    slider->setValue(position());
    QObject::connect(slider, &QSlider::valueChanged, &control,
                     [&control, spec](int at) { control.setValue(spec.minimum + at * spec.step); });
    QObject::connect(&control, &SettingControl::valueChanged, slider, [slider, position] {
        QSignalBlocker block(slider);
        slider->setValue(position());
    });
    return slider;
}

} // namespace sorvel::app
