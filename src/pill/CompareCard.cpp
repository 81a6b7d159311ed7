/*
 * Lays out a small card with an icon and title above a text before and after a change, each cut to
 * two lines. size() measures the card and place() appends its drawing items; both go through
 * oneLine() and wrap() with the same fonts, so the measured height matches what is drawn. A change
 * to spacing, fonts or line limits has to be made in both.
 */
#include "pill/CompareCard.h"

#include "pill/PillStyle.h"
#include "support/Text.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>

namespace tamblor {

namespace {

constexpr double padX = 12;
constexpr double padY = 9;
constexpr double gap = 5;
constexpr int titlePixels = 12;

QFont titleFont()
{
    return PillStyle::font(titlePixels, QFont::Medium);
}

QFont beforeFont()
{
    return PillStyle::font(11);
}

QFont afterFont()
{
    return PillStyle::font(12);
}

} // namespace

// Runs of whitespace, line breaks included, become one space, and then the ends are trimmed: "
// a\n\nb " turns into "a b". Text of whitespace alone gives an empty string.
std::string CompareCard::oneLine(std::string_view text)
{
    static const Regex whitespace("\\s+");
    const std::string joined = whitespace.replaceAll(text, " ");
    const std::size_t first = joined.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = joined.find_last_not_of(" \t");
    return joined.substr(first, last - first + 1);
}

// Breaks between words where it can, and inside a word that is wider than the line. Empty text or
// a limit of zero gives no lines.
std::vector<QString> CompareCard::wrap(const QString& text, const QFont& font, double width, int maxLines)
{
    std::vector<QString> lines;
    if (text.isEmpty() || maxLines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 2 the first line is taken as laid out, and the second gets everything from
        // its start onwards, elided only if that doesn't fit.
        if (int(lines.size()) + 1 == maxLines) {
            // The last line allowed takes the rest of the text, cut at the end.
            const QString rest = text.mid(line.textStart());
            lines.push_back(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Trimmed because the laid-out line can include the space it was broken at.
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QSizeF CompareCard::size() const
{
    const double header = std::max(PillStyle::symbolSide(titlePixels), PillStyle::lineHeight(titleFont()));
    const auto beforeLines = wrap(QString::fromStdString(oneLine(before)), beforeFont(), contentWidth, 2);
    const auto afterLines = wrap(QString::fromStdString(oneLine(after)), afterFont(), contentWidth, 2);
    // Both gaps count even when a text is empty. Two lines before and one after give 9 + header +
    // 5 + two lines + 5 + one line + 9.
    const double height = header + gap + double(beforeLines.size()) * PillStyle::lineHeight(beforeFont()) + gap
        + double(afterLines.size()) * PillStyle::lineHeight(afterFont());
    return {padX + contentWidth + padX, padY + height + padY};
}

void CompareCard::place(QPointF topLeft, std::vector<PillLayout::Item>& out) const
{
    const QColor text = PillStyle::text(model);
    const double left = topLeft.x() + padX;
    double y = topLeft.y() + padY;

    const QFont title = titleFont();
    const double symbol = PillStyle::symbolSide(titlePixels);
    const double header = std::max(symbol, PillStyle::lineHeight(title));
    const double midY = y + header / 2;
    out.emplace_back(
        PillLayout::Symbol{QRectF(left, midY - symbol / 2, symbol, symbol), icon, PillStyle::green(), 1.1});
    const double titleX = left + symbol + 6;
    // The title gets what the symbol and the 6 beside it leave of the content width.
    const QString titleText = QFontMetricsF(title).elidedText(
        QString::fromStdString(oneLine(this->title)), Qt::ElideRight, contentWidth - symbol - 6);
    // Text is placed by its baseline, so this centres the title on midY: with ascent 11 and
    // descent 3 the baseline is 4 below it, and the text reaches 7 either way.
    const double baseline = midY + (PillStyle::ascent(title) - PillStyle::descent(title)) / 2;
    out.emplace_back(
        PillLayout::Text{QPointF(titleX, baseline), titleText, title, text, false, PillStyle::width(titleText, title)});
    y += header + gap;

    // Moves the shared y down by one line height per line drawn, so the next block starts where
    // this one ended.
    const auto lines = [&](const std::string& body, const QFont& font, const QColor& color) {
        for (const QString& line : wrap(QString::fromStdString(oneLine(body)), font, contentWidth, 2)) {
            out.emplace_back(PillLayout::Text{
                QPointF(left, y + PillStyle::ascent(font)), line, font, color, false, PillStyle::width(line, font)});
            y += PillStyle::lineHeight(font);
        }
    };
    lines(before, beforeFont(), PillStyle::dim(model));
    y += gap;
    lines(after, afterFont(), text);
}

} // namespace tamblor
