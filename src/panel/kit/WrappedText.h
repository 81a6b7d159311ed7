#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace tamblor {

// A text laid out in lines no wider than a width, for the panel's values that must never be cut:
// broken at spaces where it can, then between the parts of a name (after a dot, a slash, a hyphen
// or an underscore: a model's id, an application's id), and inside a word only when a part alone
// is wider than a line. Line breaks in the text are kept.
namespace WrappedText {

// The width of its longest line, unbroken.
double naturalWidth(const QString& text, const QFont& font);
// Its height in lines of `width`.
double height(const QString& text, const QFont& font, double width);
// Draws it in lines of the area's width: each line placed by the alignment's horizontal part, the
// lines together by its vertical part.
void draw(QPainter& painter, const QString& text, const QFont& font, const QRectF& area, Qt::Alignment alignment);

} // namespace WrappedText
} // namespace tamblor
