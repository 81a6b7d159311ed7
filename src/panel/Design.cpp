/*
 * Supplies colours, palettes, fonts and symbol measures for a light and a dark appearance. apply()
 * prepares a root widget, and the widgets below it inherit its palette; colors() and color() then
 * work out a widget's appearance from that palette's window colour instead of from a stored flag.
 * The two colour tables are built once and shared. The desktop's own appearance is also read just
 * once, and that has to happen before the style changes.
 */
#include "panel/Design.h"

#include <QApplication>
#include <QRectF>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>

namespace tamblor::Design {

namespace {

// The text colours, card and hairline are black with an alpha as fourth number, so they shade
// whatever lies beneath: 217 of 255 is about 85 %, 13 about 5 %. A field added to Colors needs a
// value both here and in darkColors().
Colors lightColors()
{
    Colors c;
    c.window = QColor(246, 246, 247);
    c.primary = QColor(0, 0, 0, 217);
    c.secondary = QColor(0, 0, 0, 128);
    c.tertiary = QColor(0, 0, 0, 66);
    c.controlBackground = QColor(255, 255, 255);
    c.accent = QColor(0, 122, 255);
    c.green = QColor(52, 199, 89);
    c.gray = QColor(142, 142, 147);
    c.red = QColor(255, 59, 48);
    c.cyan = QColor(50, 173, 230);
    c.orange = QColor(255, 149, 0);
    c.teal = QColor(48, 176, 199);
    c.mint = QColor(0, 199, 190);
    c.indigo = QColor(88, 86, 214);
    c.purple = QColor(175, 82, 222);
    c.blue = QColor(0, 122, 255);
    c.yellow = QColor(255, 204, 0);
    c.pink = QColor(255, 45, 85);
    c.card = QColor(0, 0, 0, 13);
    c.hairline = QColor(0, 0, 0, 20);
    return c;
}

// The same roles, with white as the translucent colour. The window colour has to stay below
// lightness 128, or appearanceOf() would take this palette for the light one.
Colors darkColors()
{
    Colors c;
    c.window = QColor(38, 38, 40);
    c.primary = QColor(255, 255, 255, 217);
    c.secondary = QColor(255, 255, 255, 140);
    c.tertiary = QColor(255, 255, 255, 64);
    c.controlBackground = QColor(30, 30, 30);
    c.accent = QColor(10, 132, 255);
    c.green = QColor(48, 209, 88);
    c.gray = QColor(142, 142, 147);
    c.red = QColor(255, 69, 58);
    c.cyan = QColor(100, 210, 255);
    c.orange = QColor(255, 159, 10);
    c.teal = QColor(64, 200, 224);
    c.mint = QColor(99, 230, 226);
    c.indigo = QColor(94, 92, 230);
    c.purple = QColor(191, 90, 242);
    c.blue = QColor(10, 132, 255);
    c.yellow = QColor(255, 214, 10);
    c.pink = QColor(255, 55, 95);
    c.card = QColor(255, 255, 255, 13);
    c.hairline = QColor(255, 255, 255, 20);
    return c;
}

// An opaque colour: `over` blended onto `base`.
QColor blended(const QColor& base, const QColor& over)
{
    // Only the alpha of `over` counts; that of `base` is ignored. Light primary on the light
    // window: a = 217 / 255 = 0.85, so red becomes 246 × 0.15, about 37.
    const double a = over.alphaF();
    return QColor::fromRgbF(float(base.redF() * (1 - a) + over.redF() * a),
        float(base.greenF() * (1 - a) + over.greenF() * a), float(base.blueF() * (1 - a) + over.blueF() * a));
}

} // namespace

QColor Colors::of(Role role) const
{
    switch (role) {
    case Role::primary:
        return primary;
    case Role::secondary:
        return secondary;
    case Role::tertiary:
        return tertiary;
    case Role::controlBackground:
        return controlBackground;
    case Role::accent:
        return accent;
    case Role::green:
        return green;
    case Role::gray:
        return gray;
    case Role::red:
        return red;
    case Role::cyan:
        return cyan;
    case Role::orange:
        return orange;
    case Role::teal:
        return teal;
    case Role::mint:
        return mint;
    case Role::indigo:
        return indigo;
    case Role::purple:
        return purple;
    case Role::blue:
        return blue;
    case Role::yellow:
        return yellow;
    case Role::pink:
        return pink;
    // White has no field in Colors, being the same in both appearances.
    case Role::white:
        return Qt::white;
    }
    return primary;
}

const Colors& colors(Appearance appearance)
{
    // Built on first use and kept until the process ends, so callers may hold on to the returned
    // reference.
    static const Colors light = lightColors();
    static const Colors dark = darkColors();
    return appearance == Appearance::dark ? dark : light;
}

Appearance appearanceOf(const QWidget& widget)
{
    // The palettes made here lie far from the limit: the light window has a lightness of about
    // 246, the dark one (38, 38, 40) of 39.
    return widget.palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

const Colors& colors(const QWidget& widget)
{
    return colors(appearanceOf(widget));
}

QColor color(const QWidget& widget, Role role)
{
    return colors(widget).of(role);
}

QLinearGradient brand(const QRectF& rect)
{
    // The end points are in the painter's coordinates, so the gradient fits only the rectangle it
    // was made for and has to be made again when that moves or changes size.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.55f, 0.36f, 0.96f));
    gradient.setColorAt(1, QColor::fromRgbF(0.23f, 0.51f, 0.96f));
    return gradient;
}

QLinearGradient tintGradient(const QColor& tint, const QRectF& rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    // A factor of 118 raises the brightness by 18 %, so the top is a little lighter than the tint
    // reached at the bottom.
    gradient.setColorAt(0, tint.lighter(118));
    gradient.setColorAt(1, tint);
    return gradient;
}

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has instead of replacing it: primary (0.85) with an
    // opacity of 0.02 ends near 0.017.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QPalette palette(Appearance appearance)
{
    const Colors& c = colors(appearance);
    const bool dark = appearance == Appearance::dark;
    // Palette text is made opaque here, so it looks the same on the window, on fields and on
    // buttons.
    const QColor text = blended(c.window, c.primary);
    const QColor base = dark ? QColor(30, 30, 32) : QColor(255, 255, 255);
    const QColor button = dark ? QColor(58, 58, 60) : QColor(252, 252, 252);
    QPalette p;
    // Both groups get the same colours, so a window doesn't change its look when it loses the
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, blended(base, c.card));
        p.setColor(group, QPalette::Text, text);
        // Blended onto the field's own background, not the window's: in the light palette 255 × (1
        // - 66 / 255) gives a grey of 189.
        p.setColor(group, QPalette::PlaceholderText, blended(base, c.tertiary));
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, c.accent);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, c.accent);
        p.setColor(group, QPalette::ToolTipBase, dark ? QColor(58, 58, 60) : QColor(255, 255, 240));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Light, button.lighter(130));
        p.setColor(group, QPalette::Midlight, button.lighter(110));
        p.setColor(group, QPalette::Mid, button.darker(130));
        p.setColor(group, QPalette::Dark, button.darker(160));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, c.window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, button);
    // Disabled text takes the tertiary strength, about 182 on the light window against 37 for
    // enabled text.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, blended(c.window, c.tertiary));
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.gray);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, Qt::white);
    return p;
}

Appearance systemAppearance()
{
    // The first call fixes the answer for the process: a later change of the desktop's theme isn't
    // seen. The application object must exist by then.
    static const Appearance appearance
        = QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
    return appearance;
}

void apply(QWidget& root, Appearance appearance)
{
    // Read the desktop's appearance before the style change replaces the application palette.
    systemAppearance();
    // The style belongs to the whole application, unlike the palette and font below, which reach
    // only this root and its descendants. The name check keeps a second root from setting it
    // again, which would restyle every widget.
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    root.setPalette(palette(appearance));
    // Without this, a root that is not a window of its own would not paint the palette's window
    // colour.
    root.setAutoFillBackground(true);
    root.setFont(font(13));
}

QFont font(double pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Pixel sizes are whole numbers in Qt, so 12.5 becomes 13. The size must round to at least 1,
    // as Qt rejects zero and below.
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

double symbolSide(double pixelSize)
{
    // A symbol's square is a fifth larger than the text size, in whole pixels: 13 gives 15.6, so
    // 16, and 36 gives 43.2, so 43.
    return std::round(pixelSize * 1.2);
}

double symbolWeight(QFont::Weight weight)
{
    // Tested from the heaviest down, so each weight gets the factor of the highest step it
    // reaches: Black counts as Bold, and anything lighter than Medium gets 1.0.
    if (weight >= QFont::Bold)
        return 1.35;
    if (weight >= QFont::DemiBold)
        return 1.2;
    if (weight >= QFont::Medium)
        return 1.1;
    return 1.0;
}

} // namespace tamblor::Design
