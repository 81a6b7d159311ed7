/*
 * Builds the Spelling & words card and runs the small editor for the "About me" text. Bound
 * controls cover spelling and the two toggles, while "About me" is kept by hand: m_editing says
 * whether the editor or the saved text is on view, and showAboutMe() turns that flag and the model
 * into visible widgets. The button handlers set the flag and call it, and so does the refresh
 * step. The draft lives in m_editor until saveAboutMe() sends it as a patch.
 */
#include "panel/settings/WritingCard.h"

#include "panel/PanelModel.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SmallButton.h"
#include "panel/kit/TextLabel.h"
#include "panel/kit/ToggleNoteRow.h"
#include "panel/settings/SegmentedPicker.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor {

namespace {

// The stretch at the end keeps icon and title on the left, so a widget the caller adds afterwards
// lands at the right edge. The layout has no parent until the caller adds it to a column.
QHBoxLayout* header(const std::string& icon, Design::Role tint, const QString& title)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(new RowIcon(icon, tint), 0, Qt::AlignVCenter);
    line->addWidget(new TextLabel(title, 13), 0, Qt::AlignVCenter);
    line->addStretch(1);
    return line;
}

} // namespace

WritingCard::WritingCard(PanelModel& model, QWidget* parent)
    : SettingsCard(parent)
    , m_model(model)
    , m_spelling(new SegmentedPicker({{"american", "American"}, {"british", "British & Irish"}}))
    , m_example(new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary))
    , m_addEdit(SettingsParts::link({}, QStringLiteral("aboutMeEdit")))
    , m_editorBox(new QWidget)
    , m_editor(new QPlainTextEdit)
    , m_aboutMe(new TextLabel({}, 11, QFont::Normal, Design::Role::secondary))
{
    setObjectName(QStringLiteral("writingCard"));

    QWidget* spellingBlock = SettingsParts::block(10, 8, QStringLiteral("spellingBlock"));
    // The cast holds because SettingsParts::block() always installs a QVBoxLayout.
    auto* spellingColumn = static_cast<QVBoxLayout*>(spellingBlock->layout());
    spellingColumn->addLayout(header("character.book.closed.fill", Design::Role::orange, tr("Spelling")));
    SettingBinding::bind(
        *m_spelling, model, [](const PanelModel::State& s) { return s.spelling; }, {"cleanup", "spelling"});
    spellingColumn->addWidget(m_spelling);
    m_example->setObjectName(QStringLiteral("spellingExample"));
    spellingColumn->addWidget(m_example);
    addRow(spellingBlock);

    auto* nearMiss = new ToggleNoteRow("wand.and.stars", Design::Role::purple, tr("Fix near-misses of my words"),
        tr("With “Klaviyo” in Words, “Clavio” becomes “Klaviyo” too. Real words are never changed."));
    SettingBinding::bind(*nearMiss, model, &PanelModel::State::fixSoundAlikes, {"cleanup", "fixSoundAlikes"});
    addRow(nearMiss);
    auto* learn = new ToggleNoteRow("text.book.closed", Design::Role::green, tr("Learn from my fixes"),
        tr("Correct a misheard word right after dictating (“Apsumo” → “AppSumo”) and it goes on your word list. "
           "Ordinary words are never learned."));
    SettingBinding::bind(*learn, model, &PanelModel::State::learnFromFixes, {"cleanup", "learnFromFixes"});
    addRow(learn);

    QWidget* aboutBlock = SettingsParts::block(10, 6, QStringLiteral("aboutMeBlock"));
    auto* aboutColumn = static_cast<QVBoxLayout*>(aboutBlock->layout());
    QHBoxLayout* aboutHeader = header("person.fill", Design::Role::teal, tr("About me"));
    // Added after the header's stretch, which puts the Add/Edit link at the right end of the line.
    aboutHeader->addWidget(m_addEdit, 0, Qt::AlignVCenter);
    aboutColumn->addLayout(aboutHeader);

    auto* editorColumn = new QVBoxLayout(m_editorBox);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(6);
    m_editor->setObjectName(QStringLiteral("cleanup.aboutMe.field"));
    m_editor->setFont(Design::font(12));
    m_editor->setPlaceholderText(
        tr("e.g. I'm Sam, I run a small design studio in Leeds, and I sign emails “Best, Sam”"));
    // Tab moves on to the buttons instead of typing a tab character, so the editor can be left
    // from the keyboard.
    m_editor->setTabChangesFocus(true);
    // The height follows the font: between two and four lines, plus 12 pixels. With a line spacing
    // of 15 that is 42 to 72 pixels, and longer text scrolls.
    const int line = QFontMetrics(m_editor->font()).lineSpacing();
    m_editor->setMinimumHeight(2 * line + 12);
    m_editor->setMaximumHeight(4 * line + 12);
    editorColumn->addWidget(m_editor);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(
        SettingsParts::note(
            tr("Helps the AI spell names and sign-offs. Sent with each cleanup, never added to your text.")),
        1);
    buttons->addSpacing(6);
    QPushButton* cancel = smallButton(tr("Cancel"), QStringLiteral("aboutMeCancel"));
    QPushButton* save = smallButton(tr("Save"), QStringLiteral("cleanup.aboutMe"));
    buttons->addWidget(cancel, 0, Qt::AlignTop);
    buttons->addWidget(save, 0, Qt::AlignTop);
    editorColumn->addLayout(buttons);
    aboutColumn->addWidget(m_editorBox);

    m_aboutMe->setObjectName(QStringLiteral("aboutMeText"));
    m_aboutMe->setWordWrap(true);
    // Indents the text by the icon's width plus the header's spacing of 10, so it starts under the
    // title. showAboutMe() subtracts the same amount when it measures, so the two must change
    // together.
    m_aboutMe->setContentsMargins(RowIcon::side + 10, 0, 0, 0);
    aboutColumn->addWidget(m_aboutMe);
    addRow(aboutBlock);

    connect(m_addEdit, &QAbstractButton::clicked, this, &WritingCard::editAboutMe);
    connect(cancel, &QPushButton::clicked, this, &WritingCard::cancelAboutMe);
    connect(save, &QPushButton::clicked, this, &WritingCard::saveAboutMe);

    // Leaves the contents of m_editor alone, so a model change that arrives while the user is
    // typing doesn't touch the draft.
    onRefresh([this, nearMiss, learn] {
        m_spelling->refresh();
        // Any value other than "british" shows the American examples.
        m_example->setText(m_model->spelling == "british" ? tr("colour, organise, centre, travelling")
                                                          : tr("color, organize, center, traveling"));
        nearMiss->refresh();
        learn->refresh();
        showAboutMe();
    });
    refresh();
}

// Loads the saved text each time, so a draft dropped by an earlier Cancel doesn't come back. The
// box is made visible before the focus is set, because a hidden widget can't take the focus at
// once.
void WritingCard::editAboutMe()
{
    m_editor->setPlainText(QString::fromStdString(m_model->aboutMe));
    m_editing = true;
    showAboutMe();
    m_editor->setFocus();
}

// Only hides the editor; the model was never touched, so the saved text shows again as it was.
void WritingCard::cancelAboutMe()
{
    m_editing = false;
    showAboutMe();
}

void WritingCard::saveAboutMe()
{
    // A draft of nothing but spaces and line breaks becomes an empty string, which clears the
    // setting.
    const QString text = m_editor->toPlainText().trimmed();
    // The editor closes before the patch goes out, so closing doesn't depend on the patch having
    // any effect. showAboutMe() still reads the old text here; the new one appears with a refresh
    // after the model has changed.
    m_editing = false;
    showAboutMe();
    SettingBinding::patch(m_model, {"cleanup", "aboutMe"}, text.toStdString());
}

// Brings the link, the editor box and the saved text in line with m_editing and the model. It
// changes nothing in either, so it can be called at any time, in any number.
void WritingCard::showAboutMe()
{
    const QString saved = QString::fromStdString(m_model->aboutMe);
    m_addEdit->setVisible(!m_editing);
    m_addEdit->setText(saved.isEmpty() ? tr("Add") : tr("Edit"));
    m_addEdit->updateGeometry();
    m_editorBox->setVisible(m_editing);
    // At most two lines of the saved text.
    const QFontMetrics metrics(m_aboutMe->font());
    // The label's width without its left indent, and at least 100, so that a label not yet laid
    // out still gives a usable measure.
    const int width = std::max(100, m_aboutMe->width() - RowIcon::side - 10);
    QString shown = saved;
    const QStringList lines = saved.split(QLatin1Char('\n'));
    // Text is shortened if it has more than two lines of its own or wraps to more than two at this
    // width. The first two lines are then joined by a space and elided to almost two widths: 580
    // pixels for a width of 300, which leaves some slack for words that wrap early.
    if (lines.size() > 2
        || metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, saved).height()
            > 2 * metrics.lineSpacing())
        shown = metrics.elidedText(lines.mid(0, 2).join(QLatin1Char(' ')), Qt::ElideRight, 2 * width - 20);
    m_aboutMe->setText(shown);
    // Hidden when nothing is saved, so an empty label takes no space under the header.
    m_aboutMe->setVisible(!m_editing && !saved.isEmpty());
}

} // namespace tamblor
