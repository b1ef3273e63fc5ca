// Buttons a widget paints itself (the treemap's top-level tiles, the category bar's segments), offered
// to assistive technologies as real ones: the widget is one container, labelled, whose children are
// buttons with their own label and place, and whose default action is the widget's click on them.
#pragma once

#include <cstdint>
#include <vector>

#include <QRect>
#include <QString>

namespace sorvel::diskusage {

struct DrawnButton {
    // Names the button across repaints; the widget finds it again by this key when it is pressed.
    std::uint64_t key = 0;
    QString label;
    // In the widget's own coordinates.
    QRect rect;
};

// What a painting widget implements to have its buttons offered.
class DrawnButtonSource {
public:
    virtual ~DrawnButtonSource() = default;
    virtual QString drawnButtonsLabel() const = 0;
    virtual std::vector<DrawnButton> drawnButtons() = 0;
    // Does nothing for a key no button has any more.
    virtual void pressDrawnButton(std::uint64_t key) = 0;
};

namespace DrawnButtons {

// Registers, once, the accessibility factory for the widgets that are DrawnButtonSources.
void install();

} // namespace DrawnButtons

} // namespace sorvel::diskusage
