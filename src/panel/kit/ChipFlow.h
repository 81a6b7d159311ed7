#pragma once

#include <QAccessible>
#include <QHash>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace tamblor {

// Removable chips in a flow, drawn as one view: each text a Chip's capsule with its "xmark"
// remove button, placed left to right `spacing` apart and wrapped like FlowLayout. A list of a
// thousand words costs one widget instead of three thousand, and each text is measured once.
// The remove buttons behave as the Chip's do: a click or Space on the focused one reports its
// chip, Tab walks through them, the tooltip says "Remove"; to assistive technology each chip is
// a button named "Remove " + text with a press action.
//   auto* words = new ChipFlow(6);
//   words->setTexts({"Kubernetes", "Klaviyo"});
//   connect(words, &ChipFlow::removeClicked, this, [this](int index) { ... });
class ChipFlow final : public QWidget {
    Q_OBJECT

public:
    explicit ChipFlow(double spacing, QWidget* parent = nullptr);
    ~ChipFlow() override;

    // The chips, in order. Texts shown before keep their measurements.
    void setTexts(const QStringList& texts);
    const QStringList& texts() const { return m_texts; }
    int count() const { return int(m_texts.size()); }

    // Where a chip and its remove button are, in this view (empty for no such chip).
    QRect chipRect(int index) const;
    QRect removeRect(int index) const;
    // The chip whose remove button is under a point; -1 for none.
    int removeButtonAt(QPoint point) const;
    // The chip whose remove button has the keyboard focus while the view has it; -1 for none.
    int focusedChip() const { return hasFocus() ? m_focused : -1; }
    // Gives a chip's remove button the keyboard focus.
    void focusChip(int index);
    // Presses a chip's remove button, as a click would.
    void clickRemove(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The focused button's rectangle as the cursor's, so that a scroll area that brings the
    // focused widget into view brings that button.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void removeClicked(int index);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class ChipFlowAccessible;

    // The chips' sizes, measuring the texts not measured yet.
    const std::vector<QSizeF>& sizes() const;
    QSize textSize(int index) const;
    const std::vector<QPoint>& origins() const;
    void setFocusedChip(int index);
    void setDown(int index);
    void revealFocusedChip();
    // Tells assistive technology which chip's button has the focus.
    void tellFocus();
    void forgetMeasurements();
    // The chips' accessible interfaces, made on demand; dropped when the chips change.
    QAccessibleInterface* accessibleChip(int index) const;
    void dropAccessibleChips();

    double m_spacing;
    QStringList m_texts;
    mutable QFont m_textFont;
    QSize m_removeSize;
    mutable QHash<QString, QSize> m_textSizes;
    mutable std::vector<QSizeF> m_sizes;
    mutable bool m_sizesValid = false;
    mutable std::vector<QPoint> m_origins;
    mutable int m_originsWidth = -1;
    int m_focused = 0;
    int m_pressed = -1; // the chip whose button the mouse or Space pressed
    int m_down = -1; // the chip whose button is drawn pressed
    bool m_pressedByKey = false;
    mutable std::vector<QAccessible::Id> m_accessibleChips;
};

} // namespace tamblor
