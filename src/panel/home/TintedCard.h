#pragma once

#include "panel/Design.h"
#include "panel/home/ReturnForm.h"

class QVBoxLayout;

namespace tamblor {

// The frame of the Home page's notice cards: a rounded rectangle (radius 12) filled with a tint at
// a low opacity and outlined inside its edge by the same tint, its content stacked 8 pt apart and
// padded 12 pt. A ReturnForm, so a card with a default button answers Return.
class TintedCard : public ReturnForm {
    Q_OBJECT

public:
    TintedCard(Design::Role tint, double fillOpacity, double strokeOpacity, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return m_content; }
    // Deletes what the content holds (cards rebuild it on every refresh).
    void clearContent();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Design::Role m_tint;
    double m_fill;
    double m_stroke;
    QVBoxLayout* m_content;
};

} // namespace tamblor
