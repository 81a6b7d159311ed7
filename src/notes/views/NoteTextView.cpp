/*
 * Shows a long text that can be selected, with exact line layout only for the part in use. setText
 * splits the text at line breaks into paragraphs, each with its own QTextLayout; layOut stacks
 * them using estimated heights, and layOutRange makes real layouts for the paragraphs painted or
 * clicked. Painting and hit testing therefore both begin with layOutRange. The layout state is
 * mutable because const size queries change it. The selection is two offsets into the whole text,
 * m_anchor where it began and m_cursor where it ends, in either order.
 */
#include "notes/views/NoteTextView.h"

#include "panel/Design.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace tamblor {

NoteTextView::NoteTextView(double pixelSize, QWidget* parent)
    : QWidget(parent)
{
    setFont(Design::font(pixelSize));
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NoteTextView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The old offsets could lie beyond the end of the new text, so the selection is dropped.
    m_anchor = m_cursor = 0;
    m_paragraphs.clear();
    int start = 0;
    // The comparison includes the end of the text, so a trailing line break yields a last, empty
    // paragraph. For "a" and a break the size is 2: the first pass covers 0 to 1, the second
    // starts at 2 and is empty, and start 3 ends the loop.
    while (start <= m_text.size()) {
        int end = m_text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = int(m_text.size());
        Paragraph paragraph;
        paragraph.start = start;
        paragraph.layout = std::make_unique<QTextLayout>(m_text.mid(start, end - start), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        paragraph.layout->setTextOption(option);
        m_paragraphs.push_back(std::move(paragraph));
        start = end + 1;
    }
    // No real width matches -1, so the next layOut places the new paragraphs.
    m_width = -1;
    updateGeometry();
    update();
}

void NoteTextView::layOut(int width) const
{
    if (width == m_width)
        return;
    m_width = width;
    if (width > 0)
        m_lastWidth = width;
    // Paragraphs not yet laid out at this width get an estimate from their length; the ones drawn
    // are laid out exactly when they come into view.
    const QFontMetricsF metrics(font());
    // Both max calls keep the division and the result at 1 or more, even for a width of zero. At
    // 300 px and an average character of 7 px this gives 42 characters a line.
    const double perLine = std::max(1.0, std::floor(std::max(width, 1) / std::max(1.0, metrics.averageCharWidth())));
    double y = 0;
    for (Paragraph& paragraph : m_paragraphs) {
        paragraph.top = y;
        if (paragraph.exactWidth != width) {
            // With 42 characters a line, 100 characters are estimated at 3 lines; an empty
            // paragraph counts as one.
            const double lines = std::max(1.0, std::ceil(double(paragraph.layout->text().size()) / perLine));
            paragraph.height = lines * metrics.lineSpacing();
        }
        y += paragraph.height;
    }
    m_height = int(std::ceil(y));
}

void NoteTextView::layOutExactly(Paragraph& paragraph, int width) const
{
    if (paragraph.exactWidth == width)
        return;
    paragraph.exactWidth = width;
    QTextLayout& layout = *paragraph.layout;
    layout.setFont(font());
    layout.beginLayout();
    double height = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // At least one line high, so an empty paragraph still shows as a blank line.
    paragraph.height = std::max(height, QFontMetricsF(font()).lineSpacing());
}

void NoteTextView::layOutRange(double top, double bottom) const
{
    layOut(width());
    double y = 0;
    for (Paragraph& paragraph : m_paragraphs) {
        paragraph.top = y;
        // The test uses the running y, so when an exact layout makes a paragraph shorter or
        // taller, the ones after it are placed and tested at their corrected tops in the same
        // pass.
        if (y + paragraph.height >= top && y <= bottom)
            layOutExactly(paragraph, width());
        y += paragraph.height;
    }
    const int height = int(std::ceil(y));
    // Exact heights can differ from the estimates, so the total changes as new parts come into
    // view. The parent layout has to hear of it, and the cast is needed because this runs from
    // const methods.
    if (height != m_height) {
        m_height = height;
        const_cast<NoteTextView*>(this)->updateGeometry();
    }
}

int NoteTextView::heightForWidth(int width) const
{
    layOut(width);
    return m_height;
}

QSize NoteTextView::sizeHint() const
{
    // Layouts ask heightForWidth for the width they give; the hint lays nothing out.
    const int line = QFontMetrics(font()).lineSpacing();
    if (m_lastWidth > 0)
        return {m_lastWidth, std::max(heightForWidth(m_lastWidth), line)};
    return {300, line};
}

QSize NoteTextView::minimumSizeHint() const
{
    return {40, QFontMetrics(font()).lineSpacing()};
}

void NoteTextView::resizeEvent(QResizeEvent* event)
{
    // Laid out when drawn: a layout may try several sizes before it settles.
    QWidget::resizeEvent(event);
}

void NoteTextView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Forgetting the exact widths makes layOutExactly run again, which is also where the
        // layouts take on the new font.
        for (Paragraph& paragraph : m_paragraphs)
            paragraph.exactWidth = -1;
        m_width = -1;
        updateGeometry();
    }
}

void NoteTextView::paintEvent(QPaintEvent* event)
{
    // Must come before the drawing loop: it creates the lines to draw and settles the paragraph
    // tops.
    layOutRange(event->rect().top(), event->rect().bottom());
    QPainter painter(this);
    painter.setPen(Design::color(*this, Design::Role::primary));
    const QRect area = event->rect();
    const int from = std::min(m_anchor, m_cursor);
    const int to = std::max(m_anchor, m_cursor);
    QTextCharFormat selected;
    selected.setBackground(palette().color(QPalette::Highlight));
    selected.setForeground(palette().color(QPalette::HighlightedText));
    for (const Paragraph& paragraph : m_paragraphs) {
        if (paragraph.top + paragraph.height < area.top() || paragraph.top > area.bottom()
            || paragraph.exactWidth != width())
            continue;
        QList<QTextLayout::FormatRange> selections;
        const int length = int(paragraph.layout->text().size());
        // Turns the selection into offsets within this paragraph and clips them to it. With a
        // paragraph at 10 of length 5 and a selection from 12 to 30, start is 2 and end is 5, so
        // three characters are highlighted. A paragraph outside the selection ends up with end at
        // or below start and gets no highlight.
        const int start = std::max(from - paragraph.start, 0);
        const int end = std::min(to - paragraph.start, length);
        if (end > start)
            selections.append({start, end - start, selected});
        paragraph.layout->draw(&painter, QPointF(0, paragraph.top), selections, area);
    }
}

int NoteTextView::positionAt(const QPointF& point) const
{
    layOutRange(point.y(), point.y());
    for (const Paragraph& paragraph : m_paragraphs) {
        // The last paragraph is never skipped, so a point below the text falls to it; in the same
        // way its last line takes what lies below the lines.
        if (point.y() >= paragraph.top + paragraph.height && &paragraph != &m_paragraphs.back())
            continue;
        const QTextLayout& layout = *paragraph.layout;
        const double y = point.y() - paragraph.top;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // xToCursor counts within the paragraph's layout, hence the added start.
            if (y < line.y() + line.height() || i == layout.lineCount() - 1)
                return paragraph.start + line.xToCursor(point.x());
        }
        return paragraph.start;
    }
    // Reached only when there are no paragraphs, as before the first non-empty setText.
    return 0;
}

void NoteTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A plain press collapses the selection to one point; dragging then moves m_cursor alone.
    m_anchor = m_cursor = positionAt(event->position());
    update();
}

void NoteTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_cursor = positionAt(event->position());
    update();
}

void NoteTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int at = positionAt(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_text);
    words.setPosition(at);
    // A position already on a boundary starts the selection itself. In "two words", position 6
    // selects from 4 to 9. toPreviousBoundary moves the finder, so it is set back before the
    // search for the end.
    const int start = words.isAtBoundary() ? at : int(words.toPreviousBoundary());
    words.setPosition(at);
    const int end = int(words.toNextBoundary());
    m_anchor = std::max(start, 0);
    // The finder answers -1 when no boundary follows, which is taken as the end of the text.
    m_cursor = end < 0 ? int(m_text.size()) : end;
    update();
}

void NoteTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        if (const QString text = selectedText(); !text.isEmpty())
            emit copyRequested(text);
        // The copy key counts as handled even with nothing selected; no signal is sent then, so an
        // empty text does not replace the clipboard.
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString NoteTextView::selectedText() const
{
    const int from = std::min(m_anchor, m_cursor);
    const int to = std::max(m_anchor, m_cursor);
    return m_text.mid(from, to - from);
}

void NoteTextView::selectAll()
{
    m_anchor = 0;
    m_cursor = int(m_text.size());
    update();
}

} // namespace tamblor
