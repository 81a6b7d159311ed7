/*
 * Shows one replacement rule and lets the user edit it, delete it or turn it into a snippet.
 * m_rule is a copy taken at construction; it supplies the texts shown, the fields' starting values
 * and the id by which the rule is found again. save(), remove() and moveToSnippets() each copy the
 * model's current dictionary, change that copy and pass it whole to saveDictionary(), so changes
 * the model has taken in since construction are kept.
 */
#include "panel/home/ReplacementRow.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "support/Text.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace tamblor {

using namespace HomeView;

// Works on the trimmed text, so surrounding blanks don't count. "New York" has two words and stays
// a plain rule, "see you soon" has three and qualifies, and "v2" qualifies by its digit.
bool ReplacementRow::isSnippetLike(const std::string& write)
{
    const QString trimmed = qs(trimWhitespace(write));
    if (trimmed.contains(QLatin1Char('@')) || trimmed.contains(QLatin1Char('\n')))
        return true;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    if (trimmed.split(whitespace, Qt::SkipEmptyParts).size() > 2)
        return true;
    // Digits are tested by code point, because a digit outside the basic plane is stored as a
    // surrogate pair and neither half alone has the decimal-digit category.
    for (auto it = trimmed.cbegin(); it != trimmed.cend(); ++it) {
        const char32_t c = it->isHighSurrogate() && it + 1 != trimmed.cend() ? QChar::surrogateToUcs4(*it, *(it + 1))
                                                                             : it->unicode();
        if (QChar::category(c) == QChar::Number_DecimalDigit)
            return true;
    }
    return false;
}

ReplacementRow::ReplacementRow(PanelModel& model, PersonalDictionary::Replacement rule, QWidget* parent)
    : EditableRow(QStringLiteral("replacementRow"), "rule", true, parent)
    , m_model(model)
    , m_rule(std::move(rule))
{
    QHBoxLayout* shown = display();
    auto* say = new TextLabel(qs(m_rule.say), 12, QFont::Medium);
    say->setObjectName(QStringLiteral("ruleSay"));
    shown->addWidget(say);
    shown->addWidget(new SymbolView("arrow.right", 9, QFont::Bold, Design::Role::tertiary));
    auto* write = new TextLabel(qs(m_rule.write), 12, QFont::Normal, Design::Role::secondary);
    write->setWrapsAnywhere(true);
    write->setObjectName(QStringLiteral("ruleWrite"));
    write->setToolTip(qs(m_rule.write));
    // With its width hint ignored, a long replacement text can't widen the row; the stretch factor
    // below gives it the space left over.
    write->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    shown->addWidget(write, 1);
    shown->addSpacing(4);
    if (isSnippetLike(m_rule.write)) {
        m_move = iconButton("text.badge.plus", 11, QFont::Normal, Design::Role::secondary,
            tr("Move to Snippets: typed only when you say “%1” on its own, and it can have several lines")
                .arg(qs(m_rule.say)),
            "ruleMove");
        shown->addWidget(m_move);
        connect(m_move, &QAbstractButton::clicked, this, &ReplacementRow::moveToSnippets);
    }
    addEditAndRemove();
}

void ReplacementRow::addFields(QVBoxLayout* form)
{
    m_sayField = field(tr("When I say…"), "ruleSayField");
    m_writeField = field(tr("…type this"), "ruleWriteField");
    form->addWidget(m_sayField);
    form->addWidget(m_writeField);
    connect(m_sayField, &QLineEdit::textChanged, this, &ReplacementRow::updateSaveButton);
    connect(m_writeField, &QLineEdit::textChanged, this, &ReplacementRow::updateSaveButton);
}

void ReplacementRow::fillFields()
{
    m_sayField->setText(qs(m_rule.say));
    m_writeField->setText(qs(m_rule.write));
}

QWidget* ReplacementRow::firstField() const
{
    return m_sayField;
}

// Reads both fields without a null check, so addFields() must have run first.
bool ReplacementRow::fieldsCanBeSaved() const
{
    return !trimSpacesAndTabs(str(m_sayField->text())).empty() && !trimSpacesAndTabs(str(m_writeField->text())).empty();
}

void ReplacementRow::save()
{
    if (!formMade())
        return;
    const std::string say = trimSpacesAndTabs(str(m_sayField->text()));
    const std::string write = trimSpacesAndTabs(str(m_writeField->text()));
    if (say.empty() || write.empty())
        return;
    PersonalDictionary dictionary = m_model->dictionary;
    auto& rules = dictionary.replacements;
    auto edited = std::find_if(rules.begin(), rules.end(), [&](const auto& rule) { return rule.id == m_rule.id; });
    // The rule may have left the dictionary while the form was open; then the form closes and
    // nothing is saved.
    if (edited == rules.end()) {
        endEditing();
        return;
    }
    edited->say = say;
    edited->write = write;
    // Drops other rules with the same spoken phrase, ignoring case: renaming a rule to "brb"
    // removes another that says "BRB". This comes after both writes because erasing can invalidate
    // the edited iterator.
    std::erase_if(
        rules, [&](const auto& rule) { return rule.id != m_rule.id && Text::equalsIgnoringCase(rule.say, say); });
    if (PanelActions* actions = m_model.actions())
        actions->words.saveDictionary(std::move(dictionary));
    endEditing();
}

void ReplacementRow::remove()
{
    PanelActions* actions = m_model.actions();
    if (!actions)
        return;
    PersonalDictionary dictionary = m_model->dictionary;
    std::erase_if(dictionary.replacements, [&](const auto& rule) { return rule.id == m_rule.id; });
    actions->words.saveDictionary(std::move(dictionary));
}

void ReplacementRow::moveToSnippets()
{
    PanelActions* actions = m_model.actions();
    if (!actions)
        return;
    PersonalDictionary dictionary = m_model->dictionary;
    std::erase_if(dictionary.replacements, [&](const auto& rule) { return rule.id == m_rule.id; });
    // A snippet whose name has the same key gives way to the moved rule, which goes to the end of
    // the list. Removal and addition reach the application in one saveDictionary() call, so no
    // state in between is handed over.
    const std::string key = PersonalDictionary::snippetKey(m_rule.say);
    std::erase_if(
        dictionary.snippets, [&](const auto& snippet) { return PersonalDictionary::snippetKey(snippet.name) == key; });
    PersonalDictionary::Snippet snippet;
    snippet.name = m_rule.say;
    snippet.text = m_rule.write;
    dictionary.snippets.push_back(std::move(snippet));
    actions->words.saveDictionary(std::move(dictionary));
}

} // namespace tamblor
