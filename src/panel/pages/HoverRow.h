#pragma once

#include <QAbstractButton>

namespace tamblor {

// The clickable rows of the model picker: a button without chrome whose rounded background (radius
// given) is the accent colour at 12 % while selected, the card colour while the pointer is over an
// enabled row, else clear. Subclasses lay out their content in layout().
class HoverRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit HoverRow(double radius, QWidget* parent = nullptr);

    bool hovering() const { return m_hovering; }
    void setSelectedLook(bool selected);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Called when the pointer enters or leaves.
    virtual void hoverChanged() {}

private:
    double m_radius;
    bool m_hovering = false;
    bool m_selected = false;
};

} // namespace tamblor
