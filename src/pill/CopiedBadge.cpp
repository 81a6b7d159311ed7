/*
 * Both badges follow the same two steps: size() adds fixed paddings to the measured symbol and
 * text, and place() calls size() again for the background, then appends further items inside it.
 * Items go to the caller's list in paint order, background first. Sizes and positions come from
 * the same PillStyle measures, so a padding changed in size() must change in place() too.
 */
#include "pill/CopiedBadge.h"

#include "pill/PillStyle.h"

#include <algorithm>

namespace tamblor {

namespace {

constexpr int symbolPixels = 9;
constexpr int textPixels = 11;

QFont badgeFont()
{
    return PillStyle::font(textPixels, QFont::Medium);
}

} // namespace

QString CopiedBadge::text() const
{
    return QStringLiteral("%1 copied").arg(model.copiedCount());
}

QSizeF CopiedBadge::size() const
{
    const QFont font = badgeFont();
    const double symbol = PillStyle::symbolSide(symbolPixels);
    const double content = std::max(symbol, PillStyle::lineHeight(font));
    // Left padding 6, symbol, gap 3, text, right padding 6; place() advances x by the same 6 and
    // symbol + 3.
    return {6 + symbol + 3 + PillStyle::width(text(), font) + 6, content + 4};
}

void CopiedBadge::place(QPointF topLeft, std::vector<PillLayout::Item>& out) const
{
    const QSizeF outer = size();
    const QFont font = badgeFont();
    const bool clear = model.isClear();
    const QColor foreground = clear ? PillStyle::orange() : PillStyle::lightOrange();
    const QColor background = clear ? QColor::fromRgbF(0, 0, 0, 0.12f) : QColor::fromRgbF(1, 1, 1, 0.12f);
    out.emplace_back(PillLayout::Fill{QRectF(topLeft, outer), 5, background});
    const double midY = topLeft.y() + outer.height() / 2;
    const double symbol = PillStyle::symbolSide(symbolPixels);
    double x = topLeft.x() + 6;
    out.emplace_back(
        PillLayout::Symbol{QRectF(x, midY - symbol / 2, symbol, symbol), "doc.on.clipboard", foreground, 1.25});
    x += symbol + 3;
    // Centres the text's ascent-to-descent box on midY: with ascent 10 and descent 4 the baseline
    // lies 3 below midY, and the box reaches 7 either way.
    const double baseline = midY + (PillStyle::ascent(font) - PillStyle::descent(font)) / 2;
    out.emplace_back(
        PillLayout::Text{QPointF(x, baseline), text(), font, foreground, false, PillStyle::width(text(), font)});
}

QSizeF SendBadge::size()
{
    const double symbol = PillStyle::symbolSide(symbolPixels);
    return {5 + symbol + 5, 2 + symbol + 2};
}

void SendBadge::place(QPointF topLeft, std::vector<PillLayout::Item>& out)
{
    const QSizeF outer = size();
    QColor background = PillStyle::green();
    background.setAlphaF(0.22f);
    out.emplace_back(PillLayout::Fill{QRectF(topLeft, outer), 5, background});
    const double symbol = PillStyle::symbolSide(symbolPixels);
    out.emplace_back(PillLayout::Symbol{
        QRectF(topLeft.x() + 5, topLeft.y() + 2, symbol, symbol), "return", PillStyle::green(), 1.25});
}

} // namespace tamblor
