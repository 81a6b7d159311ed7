/*
 * Shows a list of phrases as one quoted summary and edits it as one comma-separated line. The row
 * stores no phrases: it reads them through one callback and hands an edited list to the other.
 * edit() fills the field and opens the editor, and save() parses the text, closes the editor and
 * passes the result on. The summary changes at the next refresh(), which the owner has to call
 * once the new list is in place.
 */
#include "panel/settings/PhraseListRow.h"

#include "panel/kit/PlainButton.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SmallButton.h"
#include "panel/kit/TextLabel.h"
#include "panel/settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor {

// The spec's name prefixes the object names of the parts, so several such rows can be told apart.
// The callbacks are kept for the row's lifetime, and the phrase source is already called by the
// refresh() below, so it must work at construction.
PhraseListRow::PhraseListRow(Spec spec,
    std::function<std::vector<std::string>()> phrases,
    std::function<void(std::vector<std::string>)> onSave,
    QWidget* parent)
    : QWidget(parent)
    , m_phrases(std::move(phrases))
    , m_onSave(std::move(onSave))
    , m_summary(new TextLabel({}, 12, QFont::Normal, Design::Role::secondary))
    , m_edit(SettingsParts::link(tr("Edit"), spec.name + QStringLiteral(".edit")))
    , m_editor(new QWidget)
    , m_field(new QLineEdit)
    , m_save(smallButton(tr("Save"), spec.name + QStringLiteral(".save")))
    , m_help(SettingsParts::note({}, spec.name + QStringLiteral(".help")))
{
    setObjectName(spec.name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new RowIcon(spec.icon, spec.tint), 0, Qt::AlignVCenter);
    auto* title = new TextLabel(spec.title, 13);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addSpacing(8);
    m_summary->setObjectName(spec.name + QStringLiteral(".summary"));
    m_summary->setWrapsAnywhere(true);
    m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(m_summary, 1, Qt::AlignVCenter);
    header->addWidget(m_edit, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* editorColumn = new QVBoxLayout(m_editor);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    m_field->setObjectName(spec.name + QStringLiteral(".field"));
    m_field->setPlaceholderText(spec.placeholder);
    m_field->setFont(Design::font(12));
    line->addWidget(m_field, 1);
    line->addWidget(m_save);
    editorColumn->addLayout(line);
    editorColumn->addWidget(m_help);
    // Goes through setHelp() so that the first text also gets the fixed ending.
    setHelp(spec.help);
    column->addWidget(m_editor);

    connect(m_edit, &QAbstractButton::clicked, this, &PhraseListRow::edit);
    connect(m_save, &QPushButton::clicked, this, &PhraseListRow::save);
    connect(m_field, &QLineEdit::returnPressed, this, &PhraseListRow::save);
    refresh();
    showState();
}

// Splits at commas, trims each piece and drops empty ones: " note to self, ,memo " gives "note to
// self" and "memo". An empty draft gives an empty list. Order, case and duplicates are kept, and a
// phrase can't contain a comma.
std::vector<std::string> PhraseListRow::parse(const QString& draft)
{
    std::vector<std::string> phrases;
    for (const QString& piece : draft.split(QLatin1Char(','))) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        // Only spaces and tabs count as blank; spaces inside a phrase stay.
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && blank(piece[start]))
            ++start;
        while (end > start && blank(piece[end - 1]))
            --end;
        if (end > start)
            phrases.push_back(piece.mid(start, end - start).toStdString());
    }
    return phrases;
}

// An empty list reads "Off", since it means that the feature is turned off. Two phrases read “a”,
// “b”.
QString PhraseListRow::summary(const std::vector<std::string>& phrases)
{
    if (phrases.empty())
        return tr("Off");
    QStringList quoted;
    for (const std::string& phrase : phrases)
        quoted << QStringLiteral("“%1”").arg(QString::fromStdString(phrase));
    return quoted.join(QStringLiteral(", "));
}

// Reads the phrases afresh, so the draft starts from the current list and not from an earlier
// edit. The separator is one that parse() undoes.
void PhraseListRow::edit()
{
    QStringList joined;
    for (const std::string& phrase : m_phrases())
        joined << QString::fromStdString(phrase);
    m_field->setText(joined.join(QStringLiteral(", ")));
    m_editing = true;
    showState();
    // Focus comes after showState(), once the editor is visible.
    m_field->setFocus();
}

// Does nothing unless an edit is open, so one edit is saved at most once.
void PhraseListRow::save()
{
    if (!m_editing)
        return;
    const std::vector<std::string> phrases = parse(m_field->text());
    // The editor is closed before the callback runs, so a refresh that the callback sets off finds
    // the row in its resting state.
    m_editing = false;
    showState();
    m_onSave(phrases);
}

// Updates the summary alone, so a refresh during an edit leaves the draft as it is.
void PhraseListRow::refresh()
{
    m_summary->setText(summary(m_phrases()));
}

// Adds the shared usage note to the given text; callers pass their part without it.
void PhraseListRow::setHelp(const QString& help)
{
    m_help->setText(help + tr(" Comma-separated. Leave empty to turn off."));
}

// The summary with its link and the editor exclude each other, and m_editing alone chooses between
// them.
void PhraseListRow::showState()
{
    m_summary->setVisible(!m_editing);
    m_edit->setVisible(!m_editing);
    m_editor->setVisible(m_editing);
}

} // namespace tamblor
