#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>

class QRectF;
class QWidget;

namespace tamblor {

// The panel's look: two fixed palettes (light and dark) of the system colours the panel uses,
// its three own colours (card, hairline, brand), and its fonts. Sizes are points, i.e. Qt's
// device-independent pixels, so fonts are set in pixels.
//
// A panel root gets its look with Design::apply(root, appearance); every widget below it then
// asks Design::colors(this) for its colours, which reads the appearance back from the widget's
// palette. So the same widget tree draws light or dark depending only on the root's palette.
namespace Design {

enum class Appearance { light, dark };

// The named system colours, plus the panel's own.
enum class Role {
    primary, // text
    secondary, // notes, values
    tertiary, // fine print, chevrons
    controlBackground,
    accent,
    green,
    gray,
    red,
    cyan,
    orange,
    teal,
    mint,
    indigo,
    purple,
    blue,
    yellow,
    pink,
    white,
};

struct Colors {
    QColor window;
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor controlBackground;
    QColor accent;
    QColor green;
    QColor gray;
    QColor red;
    QColor cyan;
    QColor orange;
    QColor teal;
    QColor mint;
    QColor indigo;
    QColor purple;
    QColor blue;
    QColor yellow;
    QColor pink;
    // Fill of cards and of the tab bar: the primary text colour at 5 % opacity.
    QColor card;
    // Dividers, the footer's top line, key-cap outlines: the primary text colour at 8 %.
    QColor hairline;

    QColor of(Role role) const;
};

const Colors& colors(Appearance appearance);
// The appearance a widget draws in, read from its (inherited) palette's window colour.
Appearance appearanceOf(const QWidget& widget);
const Colors& colors(const QWidget& widget);
QColor color(const QWidget& widget, Role role);

// The logo tile's fill, the same in both appearances: (0.55, 0.36, 0.96) at the top-left corner
// to (0.23, 0.51, 0.96) at the bottom-right corner of `rect`.
QLinearGradient brand(const QRectF& rect);
// The gentle top-to-bottom gradient a tinted icon tile gets from its colour.
QLinearGradient tintGradient(const QColor& tint, const QRectF& rect);
QColor withOpacity(QColor color, double opacity);

// The Qt palette of an appearance (for Fusion's own controls: fields, menus, scroll bars).
QPalette palette(Appearance appearance);
// The appearance of the desktop: dark when the palette the application started with has a dark
// window colour. Read once, before the panel sets any palette of its own.
Appearance systemAppearance();
// Gives a panel root its palette and font, and makes sure the application draws with Fusion.
void apply(QWidget& root, Appearance appearance);

// The system font at a size in points (pixels) and a weight.
QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);
// The side of the square a symbol takes beside text of a font size.
double symbolSide(double pixelSize);
// The stroke weight for a symbol drawn at a font weight (1 regular).
double symbolWeight(QFont::Weight weight);

} // namespace Design
} // namespace tamblor
