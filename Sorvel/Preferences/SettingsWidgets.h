// The pieces every settings tab is built of: a scrolling page of titled sections, dimmed caption
// notes, and widgets bound to a SettingControl both ways (the control's change shows at once; the
// widget's change goes to the control, which stores it).
#pragma once

#include <QString>
#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace sorvel::app {

class SettingControl;

// A tab's page: sections stacked from the top, scrolling when they do not fit.
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPage(QWidget* parent = nullptr);
    // A section with a header (none when empty); its layout takes the rows.
    QVBoxLayout* addSection(const QString& title = {});
    QVBoxLayout* content() const { return content_; }

private:
    QVBoxLayout* content_ = nullptr;
};

// Takes every row out of the layout; their widgets go once control is back in the event loop.
void clearRows(QBoxLayout* layout);

// A caption-size, dimmed, wrapping explanation.
QLabel* makeNote(const QString& text, QWidget* parent = nullptr);
// A dimmed text of body size.
QLabel* makeSecondary(const QString& text, QWidget* parent = nullptr);

// A check box with its label beside it, wrapping; the box carries the key as its object name.
QWidget* bindToggle(SettingControl& control, const QString& label, QWidget* parent = nullptr);
// A labelled picker over the control's choices, in a row added to `layout`.
QComboBox* bindPicker(SettingControl& control, const QString& label, QBoxLayout* layout);
// A stepper whose label is `format` with the value: the text before "%d", the box, the text after.
QSpinBox* bindStepper(SettingControl& control, const char* format, QBoxLayout* layout);
// A slider that offers only the control's steps.
QSlider* bindSlider(SettingControl& control, QWidget* parent = nullptr);

} // namespace sorvel::app
