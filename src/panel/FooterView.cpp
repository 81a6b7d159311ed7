/*
 * Lays out the footer row and keeps its privacy line in step with the transcription engine held in
 * the model. The constructor builds the widgets and subscribes to settings notices; each notice
 * runs the refresh that turns the engine name into a sentence. The hairline is painted by the
 * widget itself, in the strip the layout leaves free.
 */
#include "panel/FooterView.h"

#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "support/Text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tamblor {

FooterView::FooterView(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("footerView"));
    auto* row = new QHBoxLayout(this);
    // One point on top for the hairline.
    row->setContentsMargins(16, 1 + 9, 16, 9);
    row->setSpacing(8);
    row->addWidget(
        new SymbolView("lock.shield", 10, QFont::Normal, Design::Role::secondary, this), 0, Qt::AlignVCenter);
    m_privacy = new TextLabel({}, 11, QFont::Normal, Design::Role::secondary, this);
    m_privacy->setObjectName(QStringLiteral("privacyLine"));
    m_privacy->setWrapsAnywhere(true);
    row->addWidget(m_privacy, 1, Qt::AlignVCenter);
    m_quit = new PlainButton(QStringLiteral("Quit"), 11, QFont::Medium, Design::Role::secondary, {}, this);
    m_quit->setObjectName(QStringLiteral("quitButton"));
    row->addWidget(m_quit, 0, Qt::AlignVCenter);
    // The actions are looked up at click time, so a pointer set or cleared after construction is
    // honoured.
    connect(m_quit, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->program.quit();
    });
    m_model.follow(this, {PanelSlice::settings}, [this] { refresh(); });
    // follow() reacts only to later notices, so the label, created empty, needs this first fill.
    refresh();
}

std::string FooterView::privacyLine(std::string_view engine)
{
    // Case is folded first, so "Groq" matches "groq"; an empty or unknown name falls through to
    // the last sentence.
    const std::string name = Text::lowercased(engine);
    if (name == "groq")
        return "Speech is sent to Groq to be transcribed";
    if (name == "openai")
        return "Speech is sent to OpenAI to be transcribed";
    return "Speech is transcribed on this computer";
}

void FooterView::refresh()
{
    m_privacy->setText(QString::fromStdString(privacyLine(m_model->transcriptionEngine)));
}

void FooterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), Design::colors(*this).hairline);
}

} // namespace tamblor
