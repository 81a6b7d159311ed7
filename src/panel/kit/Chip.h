#pragma once

#include <QWidget>

#include <functional>

class QPainter;

namespace tamblor {

class PlainButton;
class TextLabel;

// A removable word: the text (12 pt) and an "xmark" button with the tooltip "Remove", on a capsule
// of the accent colour at 12 %.
//   flow->addWidget(new Chip(word, [&, word] { ...remove word... }));
class Chip final : public QWidget {
    Q_OBJECT

public:
    Chip(const QString& text, std::function<void()> onRemove, QWidget* parent = nullptr);

    QString text() const;
    TextLabel* textLabel() const { return m_text; }
    PlainButton* removeButton() const { return m_remove; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The chip's look, shared with ChipFlow (which draws many chips as one view): the text's and
    // the remove symbol's type, and where the parts go in a chip `height` points high.
    static constexpr double textPixelSize = 12;
    static constexpr double removePixelSize = 8;
    static QSize sizeFor(QSize text, QSize remove);
    static QRect textRect(QSize text, int height);
    static QRect removeRect(QSize text, QSize remove, int height);
    // The capsule behind a chip, in the accent colour at 12 %.
    static void drawCapsule(QPainter& painter, const QRectF& chip, const QColor& accent);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The text and the button side by side, centred in height. A page shows a thousand chips at
    // once: placed by hand, without a layout object of their own each.
    void place();

    TextLabel* m_text;
    PlainButton* m_remove;
};

} // namespace tamblor
