#pragma once

#include "panel/Design.h"

#include <QAbstractButton>

#include <functional>
#include <string>

namespace tamblor {

// A plain-style button without chrome: an optional symbol and an optional text in a colour role,
// the whole rectangle taking clicks. Disabled, it is drawn at 45 % opacity.
//   auto* quit = new PlainButton(tr("Quit"), 11, QFont::Medium, Design::Role::secondary);
//   auto* back = new PlainButton(tr("Back"), 12, QFont::Normal, Design::Role::accent, "chevron.left");
//   auto* remove = new PlainButton({}, 8, QFont::Bold, Design::Role::secondary, "xmark");
class PlainButton final : public QAbstractButton {
    Q_OBJECT

public:
    PlainButton(const QString& text,
        double pixelSize,
        QFont::Weight weight = QFont::Normal,
        Design::Role role = Design::Role::primary,
        std::string icon = {},
        QWidget* parent = nullptr);

    void setRole(Design::Role role);
    void setSymbol(std::string icon);
    const std::string& symbol() const { return m_icon; }
    Design::Role role() const { return m_role; }
    // The symbol's size and weight, when they differ from the text's (11 pt semibold for Back).
    void setSymbolFont(double pixelSize, QFont::Weight weight);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_pixelSize;
    QFont::Weight m_weight;
    Design::Role m_role;
    std::string m_icon;
    double m_symbolSize;
    QFont::Weight m_symbolWeight;
};

} // namespace tamblor
