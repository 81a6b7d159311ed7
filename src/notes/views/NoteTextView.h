#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace tamblor {

// A note's text as plain, selectable text that wraps to the width it is given. Unlike a label it
// lays a long text out once per width and draws only the lines in view, so a note of 100,000
// characters opens at once. Drag to select, double-click a word, Ctrl+A and Ctrl+C as usual: Ctrl+C
// hands the selection to copyRequested, for the owner to put on the clipboard.
class NoteTextView final : public QWidget {
    Q_OBJECT

public:
    explicit NoteTextView(double pixelSize, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QString selectedText() const;
    void selectAll();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void copyRequested(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Paragraph {
        int start = 0; // offset in the whole text
        std::unique_ptr<QTextLayout> layout;
        double top = 0;
        double height = 0;
        int exactWidth = -1; // the width it is laid out at; -1: its height is an estimate
    };

    // Places the paragraphs at a width (once per width), estimating those not laid out at it.
    void layOut(int width) const;
    void layOutExactly(Paragraph& paragraph, int width) const;
    // Lays out exactly the paragraphs between two heights (those drawn or hit).
    void layOutRange(double top, double bottom) const;
    int positionAt(const QPointF& point) const;

    QString m_text;
    mutable std::vector<Paragraph> m_paragraphs;
    mutable int m_width = -1;
    mutable int m_height = 0;
    // The width of the last layout: the width hint, so a hint never lays the text out again.
    mutable int m_lastWidth = -1;
    int m_anchor = 0;
    int m_cursor = 0;
};

} // namespace tamblor
