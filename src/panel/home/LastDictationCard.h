#pragma once

#include "settings/DictationHistoryItem.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>
#include <string>

class QVBoxLayout;

namespace tamblor {

class DictationHistory;
class FixWordView;
class PanelModel;
class PillButton;
class PlainButton;
class Scheduler;
class TextLabel;

// "LAST DICTATION": the newest text with Copy, Retry and Fix a word, the text as heard, the word
// just learned with Undo, the earlier dictations of this run (click to copy) and a link to the
// saved history. Its own state is short-lived view state: what shows "Copied", what is expanded,
// the word-fixing editor and the confirmation after a word was taught.

class LastDictationCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr double copiedSeconds = 1.2;
    static constexpr double taughtSeconds = 4.0;

    // history: the saved history whose entries the "See all" link counts (null: no link).
    LastDictationCard(PanelModel& model, Scheduler& scheduler, DictationHistory* history, QWidget* parent = nullptr);
    ~LastDictationCard() override;

    // "m:ss" of the rounded seconds; minutes are not wrapped into hours.
    static QString duration(double seconds);
    // The See-all link's tooltip for the days the history keeps.
    static QString historyToolTip(long long keepDays);

    void copy();
    void retry();
    void toggleFixing();
    void toggleFixing(const std::string& text);
    void copyOriginal();
    void copyEarlier(const QUuid& id);
    void toggleOriginal();
    void toggleEarlier();
    // Re-reads the model and the saved history.
    void refresh();

    bool copied() const { return m_copied; }
    bool copiedOriginal() const { return m_copiedOriginal; }
    const std::optional<QUuid>& copiedEarlier() const { return m_copiedEarlier; }
    const std::optional<std::string>& fixing() const { return m_fixing; }
    const std::optional<QString>& taught() const { return m_taught; }
    FixWordView* fixWordView() const;

private:
    void teach(const std::string& heard, const std::string& correct);
    void rebuildEarlier();
    void after(double seconds, std::function<void(LastDictationCard&)> step);

    PanelModel& m_model;
    Scheduler& m_scheduler;
    DictationHistory* m_history;
    std::shared_ptr<void> m_historyWatch;

    bool m_copied = false;
    bool m_showingEarlier = false;
    std::optional<QUuid> m_copiedEarlier;
    bool m_showingOriginal = false;
    bool m_copiedOriginal = false;
    std::optional<std::string> m_fixing;
    std::optional<QString> m_taught;

    TextLabel* m_duration;
    TextLabel* m_transcript;
    TextLabel* m_placeholder;
    QWidget* m_originalRow;
    PlainButton* m_originalToggle;
    PlainButton* m_originalCopy;
    TextLabel* m_originalText;
    PillButton* m_copy;
    PillButton* m_retry;
    PillButton* m_fix;
    TextLabel* m_pasteHint;
    QVBoxLayout* m_fixSlot;
    QPointer<FixWordView> m_fixView;
    QWidget* m_learnedRow;
    TextLabel* m_learned;
    TextLabel* m_taughtLabel;
    PlainButton* m_earlierToggle;
    QWidget* m_earlierList;
    PlainButton* m_seeAll;
    bool m_earlierBuilt = false;
    std::tuple<std::vector<DictationHistoryItem>, bool, std::optional<QUuid>> m_earlierShown;
};

} // namespace tamblor
