#pragma once

#include "pill/PillModel.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace tamblor {

// The pill's colours, fonts and text measures. Sizes are points (Qt's device-independent
// pixels), so fonts are set by pixel size.
namespace PillStyle {

// The desktop's system colours as a dark appearance shows them.
QColor red();
QColor orange();
QColor yellow();
QColor green();
QColor cyan();
QColor purple();
QColor grey();
// Text on a light surface (the "clear" look with glass effects).
QColor primaryLabel();
// The newest live word: a warm yellow.
QColor newWord();
// The copied badge's light orange.
QColor lightOrange();

// Colour roles, by whether the pill uses the primary label colour (PillModel::isClear).
QColor text(const PillModel& model);
QColor soft(const PillModel& model);
QColor dim(const PillModel& model);
QColor note(const PillModel& model);
// Orange when less than 30 s of the limit remain, else soft.
QColor time(const PillModel& model);
// "m:ss" of the whole seconds elapsed (75.9 s reads 1:15).
QString timeLabel(double elapsed);

// The system font at a pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// The side of the square a symbol takes at a font size.
double symbolSide(int pixelSize);

// Text advance; with tabular digits every digit takes the widest digit's cell.
double width(const QString& text, const QFont& font, bool tabularDigits = false);
double ascent(const QFont& font);
double descent(const QFont& font);
double lineHeight(const QFont& font);

} // namespace PillStyle
} // namespace tamblor
