// The look that the banners and the diagnostic window share: the picture and colour of a problem's
// kind, text set back in a lighter shade, and the small buttons of a card or a finding.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>

#include "Sorvel/Operations/OperationServices.h"

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace sorvel::app {

QIcon kindIcon(Banner::Kind kind);
// Red for an error, amber for a warning, the accent colour for information.
QColor kindColor(Banner::Kind kind, const QPalette& palette);
// Sets the label's text colour to the window text colour at `alpha` (0.7 for secondary text).
void tint(QLabel& label, double alpha);
// A push button with a font a tenth smaller than the standard one.
QPushButton* smallButton(const QString& title, QWidget* parent);

} // namespace sorvel::app
