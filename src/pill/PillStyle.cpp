/*
 * Supplies the pill's drawing code with colours and text measures. The colour roles choose their
 * base by model.isClear(), and the softer ones thin it by alpha. The measuring functions share one
 * table of font metrics, filled on first use and keyed by the font's own key. Layout and painting
 * both measure here, so the positions worked out by one fit what the other draws.
 */
#include "pill/PillStyle.h"

#include "support/MainThread.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>
#include <unordered_map>

namespace tamblor::PillStyle {

namespace {

// Measuring is asked for every frame: keep one metrics object per font (main thread only).
const QFontMetricsF& metricsOf(const QFont& font)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    static std::unordered_map<QString, QFontMetricsF> cache;
    const QString key = font.key();
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    // A new font that finds 65 entries empties the whole table. This ends the life of references
    // handed out before, so a caller must finish with its metrics before asking for another
    // font's.
    if (cache.size() > 64)
        cache.clear();
    return cache.emplace(key, QFontMetricsF(font)).first->second;
}

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has: the 0.85 label at 0.8 comes out at 0.68.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

QColor red()
{
    return {255, 69, 58};
}

QColor orange()
{
    return {255, 159, 10};
}

QColor yellow()
{
    return {255, 214, 10};
}

QColor green()
{
    return {48, 209, 88};
}

QColor cyan()
{
    return {100, 210, 255};
}

QColor purple()
{
    return {191, 90, 242};
}

QColor grey()
{
    return {142, 142, 147};
}

QColor primaryLabel()
{
    return QColor::fromRgbF(0, 0, 0, 0.85f);
}

QColor newWord()
{
    return QColor::fromRgbF(1.0f, 0.85f, 0.3f);
}

QColor lightOrange()
{
    return QColor::fromRgbF(0.98f, 0.78f, 0.46f);
}

QColor text(const PillModel& model)
{
    return model.isClear() ? primaryLabel() : QColor(Qt::white);
}

QColor soft(const PillModel& model)
{
    return model.isClear() ? withOpacity(primaryLabel(), 0.8) : withOpacity(Qt::white, 0.85);
}

QColor dim(const PillModel& model)
{
    return model.isClear() ? withOpacity(primaryLabel(), 0.5) : withOpacity(Qt::white, 0.55);
}

QColor note(const PillModel& model)
{
    return model.isClear() ? orange() : yellow();
}

QColor time(const PillModel& model)
{
    return model.limit() - model.elapsed() < 30 ? orange() : soft(model);
}

QString timeLabel(double elapsed)
{
    // Cut rather than rounded, and zero for a negative time. Minutes run on past the hour: 3725 s
    // reads 62:05.
    const long long seconds = elapsed > 0 ? static_cast<long long>(elapsed) : 0;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

double symbolSide(int pixelSize)
{
    return std::round(pixelSize * 1.2);
}

double width(const QString& text, const QFont& font, bool tabularDigits)
{
    const QFontMetricsF& metrics = metricsOf(font);
    if (!tabularDigits)
        return metrics.horizontalAdvance(text);
    double cell = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        cell = std::max(cell, metrics.horizontalAdvance(QChar(digit)));
    double total = 0;
    QString run;
    for (const QChar c : text) {
        if (c.isDigit()) {
            // The text between digits is measured as a whole run, which keeps its kerning; each
            // digit closes the run and adds one cell.
            total += metrics.horizontalAdvance(run) + cell;
            run.clear();
        } else {
            run += c;
        }
    }
    return total + metrics.horizontalAdvance(run);
}

double ascent(const QFont& font)
{
    return metricsOf(font).ascent();
}

double descent(const QFont& font)
{
    return metricsOf(font).descent();
}

double lineHeight(const QFont& font)
{
    return metricsOf(font).height();
}

} // namespace tamblor::PillStyle
