/*
 * Builds a row of three cells: a box with the back button, the title, which takes all the stretch,
 * and a right box that stays empty until setTrailing() fills it.
 */
#include "panel/kit/FullPageHeader.h"

#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>

namespace tamblor {

FullPageHeader::FullPageHeader(const QString& title, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
    , m_back(new PlainButton(QStringLiteral("Back"), 12, QFont::Normal, Design::Role::accent, "chevron.left"))
    , m_title(new TextLabel(title, 13, QFont::DemiBold))
    , m_right(nullptr)
{
    setObjectName(QStringLiteral("fullPageHeader"));
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setSymbolFont(11, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWrapsAnywhere(true);
    // The title is centred on the whole width: the room beside it is equal on both sides (the
    // right one stands for an invisible copy of "Back").
    const int side = m_back->sizeHint().width() + 8;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 0);
    row->setSpacing(0);
    auto* left = new QHBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(m_back, 0, Qt::AlignLeft | Qt::AlignVCenter);
    left->addStretch(1);
    auto* leftBox = new QWidget;
    leftBox->setLayout(left);
    // Both side cells get this width. If the button's hint is 50, each is 58, and a header 400
    // wide leaves 400 - 32 - 116 = 252 for the title, centred.
    leftBox->setFixedWidth(side);
    row->addWidget(leftBox);
    row->addWidget(m_title, 1);
    m_right = new QWidget;
    m_right->setFixedWidth(side);
    auto* right = new QHBoxLayout(m_right);
    right->setContentsMargins(0, 0, 0, 0);
    right->addStretch(1);
    row->addWidget(m_right);
    // Calling an empty std::function throws, so the connection is made just when there is
    // something to call.
    if (onBack)
        connect(m_back, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
}

void FullPageHeader::setTrailing(QWidget* trailing)
{
    // The cast relies on the constructor having given m_right a QHBoxLayout. The box keeps its
    // fixed width, so the control has to fit the room that "Back" takes.
    auto* right = static_cast<QHBoxLayout*>(m_right->layout());
    right->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace tamblor
