#pragma once

#include "panel/home/KeyedRows.h"

#include <QUuid>
#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace tamblor {

class ChipFlow;
class PanelModel;
class ReplacementRow;
class SnippetsCard;
class TextLabel;

// The Words page: the snippets card, the words to spell correctly, the replacement rules and a
// footer naming the file they are saved in. Every change hands the whole dictionary to the
// application; the lists change when the refreshed model arrives.
class WordsTab final : public QWidget {
    Q_OBJECT

public:
    explicit WordsTab(PanelModel& model, QWidget* parent = nullptr);

    void addWord();
    void remove(const std::string& word);
    void addRule();
    // Re-reads the model's dictionary.
    void refresh();

    // The footer's text for the dictionary file: the path with the home folder shown as "~".
    static QString footerText(const std::filesystem::path& file, const std::filesystem::path& home);

    SnippetsCard* snippetsCard() const { return m_snippets; }
    QLineEdit* wordField() const { return m_wordField; }
    QPushButton* addWordButton() const { return m_addWord; }
    QLineEdit* sayField() const { return m_sayField; }
    QLineEdit* writeField() const { return m_writeField; }
    QPushButton* addRuleButton() const { return m_addRule; }
    ReplacementRow* ruleRow(const QUuid& id) const { return m_rules.row(id); }
    // The word chips, in stored order.
    ChipFlow* wordChips() const { return m_words; }
    TextLabel* footer() const { return m_footer; }

private:
    void updateButtons();

    PanelModel& m_model;
    SnippetsCard* m_snippets;
    ChipFlow* m_words;
    std::vector<std::string> m_shownWords; // the chips' words
    TextLabel* m_sampleWords;
    QLineEdit* m_wordField;
    QPushButton* m_addWord;
    QWidget* m_ruleList;
    KeyedRows<QUuid, ReplacementRow> m_rules;
    QWidget* m_ruleExamples;
    QLineEdit* m_sayField;
    QLineEdit* m_writeField;
    QPushButton* m_addRule;
    TextLabel* m_footer;
};

} // namespace tamblor
