#pragma once

#include "panel/Design.h"

#include <QWidget>

#include <string>

namespace tamblor {

// A named symbol (resources/icons/icons.txt) drawn like text of a size and weight, in a colour
// role; it takes the square a symbol of that size needs beside text.
//   auto* lock = new SymbolView("lock.shield", 10, QFont::Normal, Design::Role::secondary);
class SymbolView final : public QWidget {
    Q_OBJECT

public:
    explicit SymbolView(std::string symbol,
        double pixelSize,
        QFont::Weight weight = QFont::Normal,
        Design::Role role = Design::Role::primary,
        QWidget* parent = nullptr);

    const std::string& symbol() const { return m_symbol; }
    void setSymbol(std::string symbol);
    void setRole(Design::Role role);
    Design::Role role() const { return m_role; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    double m_pixelSize;
    QFont::Weight m_weight;
    Design::Role m_role;
};

} // namespace tamblor
