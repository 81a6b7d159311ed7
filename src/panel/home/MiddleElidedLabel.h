#pragma once

#include "panel/Design.h"

#include <QWidget>

namespace tamblor {

// One line of plain text cut in the middle ("abc…xyz") when the width is too small.
class MiddleElidedLabel final : public QWidget {
    Q_OBJECT

public:
    MiddleElidedLabel(const QString& text, double pixelSize, Design::Role role, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Design::Role m_role;
};

} // namespace tamblor
