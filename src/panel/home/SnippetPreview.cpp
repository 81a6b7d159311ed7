/*
 * Draws a snippet as a rounded chip holding its name, with the text beside it. SnippetPreview
 * makes both labels and gives the name to NameChip, which paints the background behind it. The
 * faded flag is fixed at construction and sets the name's colour, the chip's opacity and how the
 * text shares the width.
 */
#include "panel/home/SnippetPreview.h"

#include "panel/Design.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/TextLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace tamblor {

namespace {

// The name on its capsule: accent at 18 % (12 % faded), the name in accent (secondary faded).
class NameChip final : public QWidget {
public:
    // The chip is its label plus the margins, and the fixed policy stops the layout from
    // stretching it. A 40 by 14 label gives a chip of 54 by 18, painted with a radius of 9.
    NameChip(TextLabel* label, bool faded)
        : m_faded(faded)
    {
        auto* layout = HomeView::row(0, this);
        layout->setContentsMargins(7, 2, 7, 2);
        layout->addWidget(label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Design::withOpacity(Design::color(*this, Design::Role::accent), m_faded ? 0.12 : 0.18));
        const double radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    bool m_faded;
};

} // namespace

SnippetPreview::SnippetPreview(const std::string& name, const std::string& text, bool faded, QWidget* parent)
    : QWidget(parent)
    , m_faded(faded)
    , m_name(new TextLabel(qs(name), 11, QFont::DemiBold, faded ? Design::Role::secondary : Design::Role::accent))
    , m_text(new TextLabel(qs(text), 12, QFont::Normal, Design::Role::secondary))
{
    setObjectName(QStringLiteral("snippetPreview"));
    m_name->setObjectName(QStringLiteral("snippetName"));
    m_text->setObjectName(QStringLiteral("snippetText"));
    m_text->setToolTip(qs(text));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // At most two lines.
    m_text->setMaximumHeight(QFontMetrics(m_text->font()).lineSpacing() * 2);
    // Faded text may not grow past its size hint, and the stretch at the end takes the rest;
    // otherwise the text itself expands into the spare width.
    m_text->setSizePolicy(faded ? QSizePolicy::Maximum : QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = HomeView::row(8, this);
    layout->addWidget(new NameChip(m_name, faded), 0, Qt::AlignTop);
    layout->addWidget(m_text, faded ? 0 : 1, Qt::AlignTop);
    if (faded)
        layout->addStretch(1);
}

} // namespace tamblor
