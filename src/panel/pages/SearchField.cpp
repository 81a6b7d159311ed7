/*
 * Combines a line edit and a clear button in one painted field. The line edit holds the only copy
 * of the text: typing, setText() and the clear button all change it there, and its change signal
 * updates the button and is passed on as the field's own signal.
 */
#include "panel/pages/SearchField.h"

#include "panel/Design.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace tamblor {

SearchField::SearchField(const QString& placeholder, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit)
    , m_clear(new PlainButton({}, 12, QFont::Normal, Design::Role::tertiary, "xmark.circle.fill"))
{
    setObjectName(QStringLiteral("searchField"));
    m_edit->setObjectName(QStringLiteral("searchText"));
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFrame(false);
    m_edit->setFont(Design::font(13));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The edit draws no background or border of its own, so the rounded card from paintEvent()
    // shows through.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_clear->setVisible(false);
    // Without this a click on the button could take the keyboard focus from the text; now typing
    // can go on right after clearing.
    m_clear->setFocusPolicy(Qt::NoFocus);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(6);
    row->addWidget(new SymbolView("magnifyingglass", 12, QFont::Normal, Design::Role::secondary));
    row->addWidget(m_edit, 1);
    row->addWidget(m_clear);

    // The button is updated before the signal goes out, so listeners see it in its new state.
    // QLineEdit stays silent when setText() is given the text it already has.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        emit textChanged(text);
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_edit->clear(); });
}

QString SearchField::text() const
{
    return m_edit->text();
}

void SearchField::setText(const QString& text)
{
    m_edit->setText(text);
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, Design::colors(*this).card);
}

} // namespace tamblor
