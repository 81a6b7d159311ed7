#pragma once

#include "panel/Design.h"

#include <QWidget>

#include <string>

namespace tamblor {

// The coloured tile at the start of a settings row: a white symbol (11 pt semibold) on a 22 × 22
// rounded square filled with a gradient of `tint`.
//   row->addWidget(new RowIcon("mic", Design::Role::red));
class RowIcon final : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 22;

    RowIcon(std::string icon, Design::Role tint, QWidget* parent = nullptr);

    const std::string& icon() const { return m_icon; }
    Design::Role tint() const { return m_tint; }
    void setIcon(std::string icon);
    void setTint(Design::Role tint);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_icon;
    Design::Role m_tint;
};

} // namespace tamblor
