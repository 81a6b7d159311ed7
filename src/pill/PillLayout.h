#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tamblor {

// One frame of the pill as data: the rectangles, texts, symbols and colours that PillView
// paints. Points, origin at the top left of the window.
struct PillLayout {
    // A named symbol (Icons), tinted.
    struct Symbol {
        QRectF rect;
        std::string name;
        QColor color;
        double weight = 1; // stroke width relative to regular
    };
    // One line of text at a baseline; with tabular digits each digit sits in a fixed cell.
    struct Text {
        QPointF baseline;
        QString text;
        QFont font;
        QColor color;
        bool tabularDigits = false;
        double width = 0;
    };
    // A filled capsule (a level bar).
    struct Capsule {
        QRectF rect;
        QColor color;
    };
    // A filled rounded rectangle (badge backgrounds, the live-word chip).
    struct Fill {
        QRectF rect;
        double radius = 0;
        QColor color;
    };
    using Item = std::variant<Symbol, Text, Capsule, Fill>;

    // Items drawn together at one opacity and scale (badges fade and grow in and out).
    struct Group {
        std::vector<Item> items;
        double opacity = 1;
        double scale = 1;
        QPointF centre;
    };

    enum class Shape { capsule, card };
    // What lies behind the content: the look's surface in a capsule or the card's rounded
    // rectangle; look "none" draws nothing.
    struct Surface {
        QRectF rect;
        Shape shape = Shape::capsule;
        std::string look;
        bool hasGlassEffects = false;
    };
    // The black backdrop hanging from the notch.
    struct Backdrop {
        QRectF rect;
        double radius = 18;
        double opacity = 1;
    };

    QSizeF window;
    std::optional<Backdrop> backdrop;
    std::optional<Surface> surface;
    std::vector<Group> groups;

    bool isEmpty() const { return !backdrop && !surface && groups.empty(); }
};

} // namespace tamblor
