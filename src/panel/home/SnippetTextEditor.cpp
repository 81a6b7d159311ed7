/*
 * Wraps a plain text editor in a box that this widget paints itself. The inner editor holds the
 * text, so text() reads it afresh on each call, and its change signal is passed on as
 * textChanged().
 */
#include "panel/home/SnippetTextEditor.h"

#include "panel/Design.h"
#include "panel/home/HomeViewSupport.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tamblor {

SnippetTextEditor::SnippetTextEditor(const QString& placeholder, QWidget* parent)
    : QWidget(parent)
    , m_editor(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("snippetTextEditor"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = HomeView::column(0, this);
    layout->setContentsMargins(3, 4, 3, 4);
    m_editor->setObjectName(QStringLiteral("snippetText"));
    m_editor->setFont(Design::font(12));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setPlaceholderText(placeholder);
    // Tab leaves the box for the next control instead of inserting a tab character.
    m_editor->setTabChangesFocus(true);
    // Its own background stays hidden: the box below is drawn by this view.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    layout->addWidget(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &SnippetTextEditor::textChanged);
}

std::string SnippetTextEditor::text() const
{
    return m_editor->toPlainText().toStdString();
}

void SnippetTextEditor::setText(const std::string& text)
{
    // Setting equal text is skipped, because setPlainText() would emit textChanged and reset the
    // cursor and undo history.
    if (text == this->text())
        return;
    m_editor->setPlainText(qs(text));
    m_editor->moveCursor(QTextCursor::End);
}

void SnippetTextEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the 1-wide outline on whole pixels: at a height of 64 it is
    // centred on 0.5 and 63.5 and stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(palette().color(QPalette::Base));
    painter.setPen(QPen(Design::withOpacity(Design::color(*this, Design::Role::primary), 0.15), 1));
    painter.drawRoundedRect(box, 6, 6);
}

} // namespace tamblor
