/*
 * Lets the user pick misheard words from a text and type how they should be written. The
 * constructor splits the text into words and makes one chip for each; a click goes to tap(), which
 * changes m_selection and puts the heard phrase into the field. update() then brings everything
 * that depends on the selection and the field up to date: chips, instruction, struck-out phrase
 * and Save. Saving hands the pair to the owner's callback; the view itself stores nothing and does
 * not close.
 */
#include "panel/home/FixWordView.h"

#include "panel/Design.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/FlowLayout.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "text/PersonalDictionary.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>

namespace tamblor {

using namespace HomeView;

namespace {

// One word of the text: 12 pt on a small rounded rectangle, accent at 30 % while selected.
class WordChip final : public QAbstractButton {
public:
    explicit WordChip(const QString& word)
    {
        setObjectName(QStringLiteral("wordChip"));
        setText(word);
        setFont(Design::font(12));
        setCursor(Qt::PointingHandCursor);
        // The view decides the selection, since one tap can change several chips, so the button
        // must not toggle a state of its own.
        setCheckable(false);
    }

    void setSelected(bool selected)
    {
        // FixWordView::update() calls this for each chip on every change of the field, so an
        // unchanged chip skips the repaint.
        if (selected == m_selected)
            return;
        m_selected = selected;
        update();
    }
    bool selected() const { return m_selected; }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 8, fontMetrics().height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_selected ? Design::withOpacity(Design::color(*this, Design::Role::accent), 0.30)
                                    : Design::withOpacity(Design::color(*this, Design::Role::primary), 0.05));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setPen(Design::color(*this, Design::Role::primary));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_selected = false;
};

// The heard phrase, struck through.
TextLabel* struckLabel()
{
    auto* label = new TextLabel({}, 12, QFont::Medium, Design::Role::secondary);
    QFont font = label->font();
    font.setStrikeOut(true);
    label->setFont(font);
    return label;
}

} // namespace

FixWordView::FixWordView(std::string text,
    std::function<void()> onCancel,
    std::function<void(const std::string& heard, const std::string& correct)> onSave,
    QWidget* parent)
    : ReturnForm(parent)
    , m_text(std::move(text))
    , m_onCancel(std::move(onCancel))
    , m_onSave(std::move(onSave))
    , m_words(qs(m_text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    , m_instruction(new TextLabel({}, 11, QFont::Normal, Design::Role::secondary))
    , m_chips(new QWidget)
    , m_correction(new QWidget)
    , m_heard(struckLabel())
    , m_field(field(tr("Correct spelling"), "correctField"))
    , m_save(smallButton(tr("Save"), "fixSave"))
{
    setObjectName(QStringLiteral("fixWordView"));
    m_instruction->setObjectName(QStringLiteral("fixInstruction"));
    m_heard->setObjectName(QStringLiteral("fixHeard"));
    m_instruction->setWordWrap(true);
    auto* layout = column(8, this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_instruction);

    auto* flow = new FlowLayout(3, m_chips);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < m_words.size(); ++i) {
        auto* chip = new WordChip(m_words[i]);
        // The chips go in by word order and nothing else joins this layout: chip(i) finds a word's
        // chip by its layout position, and update() casts it to WordChip.
        flow->addWidget(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, i] { tap(i); });
    }
    layout->addWidget(m_chips);

    auto* correction = row(6, m_correction);
    correction->addWidget(m_heard);
    correction->addWidget(new SymbolView("arrow.right", 9, QFont::Bold, Design::Role::tertiary));
    correction->addWidget(m_field, 1);
    layout->addWidget(m_correction);

    auto* buttons = row(6);
    buttons->addStretch(1);
    auto* cancel = smallButton(tr("Cancel"), "fixCancel");
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    // Return in the field (or anywhere in the editor) presses Save.
    setDefaultButton(m_save);

    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_save, &QAbstractButton::clicked, this, &FixWordView::save);
    connect(m_field, &QLineEdit::textChanged, this, &FixWordView::update);
    update();
}

std::optional<std::string> FixWordView::heard() const
{
    if (!m_selection)
        return std::nullopt;
    QStringList picked;
    for (int i = m_selection->first; i <= m_selection->second; ++i)
        picked.push_back(m_words[i]);
    // Words 1 to 2 of "the quick fox" are joined as "quick fox" before trimming. If trimming
    // leaves nothing, the result is the same as without a selection, though the chips stay
    // highlighted.
    std::string phrase = PersonalDictionary::trimmedPhrase(str(picked.join(QLatin1Char(' '))));
    if (phrase.empty())
        return std::nullopt;
    return phrase;
}

std::string FixWordView::correctTrimmed() const
{
    return trimSpacesAndTabs(str(m_field->text()));
}

bool FixWordView::canSave() const
{
    const auto phrase = heard();
    const std::string correct = correctTrimmed();
    // The comparison is exact, so "berlin" to "Berlin" can be saved. A tap fills the field with
    // the heard phrase itself, and Save waits until the two differ.
    return phrase && !correct.empty() && correct != *phrase;
}

void FixWordView::tap(int index)
{
    if (index < 0 || index >= m_words.size())
        return;
    if (m_selection) {
        const auto [lo, hi] = *m_selection;
        // Tests the size before growing, which caps a phrase at four words. With words 2 to 4
        // selected, a tap on 5 gives 2 to 5; a further tap on 6 finds four words and starts over
        // with 6 alone. A tap inside a longer selection also starts over with that word, and a tap
        // on a sole selected word clears it.
        const bool atMostThree = hi - lo + 1 <= 3;
        if (lo == hi && lo == index)
            m_selection.reset();
        else if (index == lo - 1 && atMostThree)
            m_selection = Selection{index, hi};
        else if (index == hi + 1 && atMostThree)
            m_selection = Selection{lo, index};
        else
            m_selection = Selection{index, index};
    } else {
        m_selection = Selection{index, index};
    }
    // Replaces what was typed. textChanged is not sent when the text stays the same, as when going
    // from the first "a" of "a b a" to the second, so update() is called as well to move the
    // highlight.
    m_field->setText(qs(heard().value_or(std::string())));
    update();
}

void FixWordView::save()
{
    const auto phrase = heard();
    if (!canSave() || !phrase)
        return;
    if (m_onSave)
        m_onSave(*phrase, correctTrimmed());
}

QWidget* FixWordView::chip(int index) const
{
    QLayoutItem* item = m_chips->layout()->itemAt(index);
    return item ? item->widget() : nullptr;
}

void FixWordView::update()
{
    const auto phrase = heard();
    m_instruction->setText(phrase ? tr("How should it be written?")
                                  : tr("Click the word that came out wrong. For two words, click the next one too."));
    for (int i = 0; i < m_words.size(); ++i) {
        const bool selected = m_selection && i >= m_selection->first && i <= m_selection->second;
        static_cast<WordChip*>(chip(i))->setSelected(selected);
    }
    m_correction->setVisible(phrase.has_value());
    m_heard->setText(qs(phrase.value_or(std::string())));
    m_save->setEnabled(canSave());
    // This class's update() hides the QWidget one, so the repaint has to be named in full; a plain
    // update() would call itself without end.
    QWidget::update();
}

void FixWordView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Design::withOpacity(Design::color(*this, Design::Role::primary), 0.04));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace tamblor
