#include "panel/kit/WrappedText.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tamblor::WrappedText {

namespace {

// Lays the text out in lines of `width` (at least one pixel) and answers their height together.
double layOut(QTextLayout& layout, double width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// The text as laid out: its line breaks as line separators, and a place to break (an invisible
// zero-width space) after a slash inside a name and after a dot or an underscore between letters,
// so that "com.example.app" or "vendor/model-3.1" breaks between its parts rather than inside one
// (and "3.1" stays whole).
QString prepared(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        out += c == QLatin1Char('\n') ? QChar(QChar::LineSeparator) : c;
        if (i == 0 || i + 1 == text.size())
            continue;
        const QChar before = text[i - 1];
        const QChar after = text[i + 1];
        const bool slash = c == QLatin1Char('/') && before.isLetterOrNumber() && after.isLetterOrNumber();
        const bool dot = (c == QLatin1Char('.') || c == QLatin1Char('_')) && before.isLetter() && after.isLetter();
        if (slash || dot)
            out += QChar(0x200B);
    }
    return out;
}

} // namespace

double naturalWidth(const QString& text, const QFont& font)
{
    QTextLayout layout(prepared(text), font);
    layOut(layout, 1e6);
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return widest;
}

double height(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(prepared(text), font);
    return layOut(layout, width);
}

void draw(QPainter& painter, const QString& text, const QFont& font, const QRectF& area, Qt::Alignment alignment)
{
    QTextLayout layout(prepared(text), font);
    const double total = layOut(layout, area.width());
    double top = area.top();
    if (alignment & Qt::AlignVCenter)
        top += (area.height() - total) / 2;
    else if (alignment & Qt::AlignBottom)
        top += area.height() - total;
    painter.save();
    painter.setFont(font);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        double left = area.left();
        if (alignment & Qt::AlignRight)
            left += area.width() - line.naturalTextWidth();
        else if (alignment & Qt::AlignHCenter)
            left += (area.width() - line.naturalTextWidth()) / 2;
        line.draw(&painter, QPointF(left, top));
    }
    painter.restore();
}

} // namespace tamblor::WrappedText
