#include "Sorvel/Preferences/SettingsWidgets.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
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

void dim(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    label->setPalette(palette);
}

} // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(14, 12, 14, 12);
    content_->setSpacing(12);
    content_->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}

QVBoxLayout* SettingsPage::addSection(const QString& title)
{
    auto* box = new QGroupBox(title, content_->parentWidget());
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(6);
    // Before the closing stretch, so the sections stay at the top.
    content_->insertWidget(content_->count() - 1, box);
    return rows;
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

QCheckBox* bindToggle(SettingControl& control, const QString& label, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(QString::fromStdString(control.key()));
    box->setChecked(control.isOn());
    QObject::connect(box, &QCheckBox::toggled, &control, [&control](bool on) { control.setValue(on); });
    QObject::connect(&control, &SettingControl::valueChanged, box, [box, &control] {
        QSignalBlocker block(box);
        box->setChecked(control.isOn());
    });
    return box;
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
    QObject::connect(picker, &QComboBox::activated, &control, [&control](int index) { control.setChoice(index); });
    QObject::connect(&control, &SettingControl::valueChanged, picker, [picker, &control] {
        QSignalBlocker block(picker);
        picker->setCurrentIndex(control.choiceIndex());
    });
    return picker;
}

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
    stepper->setKeyboardTracking(false);
    before->setBuddy(stepper);
    row->addWidget(before);
    row->addWidget(stepper);
    row->addWidget(after);
    row->addStretch(1);
    layout->addLayout(row);
    // The label is the whole localised text with the number; the box stands where the number is.
    auto show = [before, after, stepper, &control, format] {
        const QString text =
            QString::fromStdString(sorvel::localizedTemplate(format, control.number()));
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
