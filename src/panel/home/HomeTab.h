#pragma once

#include "panel/home/HomePages.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QVBoxLayout;

namespace tamblor {

class AttentionCard;
class Card;
class LastDictationCard;
class MenuPicker;
class NavigationRow;
class OutputLanguageRow;
class PanelModel;
class Scheduler;
class SpeechModelSetupCard;
class SpendRow;
class UpdateCard;
class WeekStatsCard;

// The page the panel opens on: what needs doing (speech model, permissions and warnings, an
// update), the gestures as configured, the last dictation and note, five quick settings and the
// week's numbers.
class HomeTab final : public QWidget {
    Q_OBJECT

public:
    struct Shortcut {
        QStringList keys;
        QString text;
        bool withGuide = false; // the "What to say" link beside it
        bool operator==(const Shortcut&) const = default;
    };

    HomeTab(const PanelPageContext& context, const HomePageServices& services, QWidget* parent = nullptr);

    // The shortcut lines the settings give, in order.
    static std::vector<Shortcut> shortcuts(const PanelModel& model);
    // "Casual in Slack", or the default style, words capitalised.
    static QString styleText(const PanelModel& model);

    void refresh();

    SpeechModelSetupCard* setupCard() const { return m_setup; }
    AttentionCard* attentionCard() const { return m_attention; }
    UpdateCard* updateCard() const { return m_update; }
    LastDictationCard* lastDictationCard() const { return m_last; }
    WeekStatsCard* weekStatsCard() const { return m_week; }
    SpendRow* spendRow() const { return m_spend; }
    QWidget* spendCard() const { return m_spendCard; }
    // The slot under the last dictation for the latest note card.
    QWidget* recentNoteSlot() const { return m_noteSlot; }

private:
    void rebuildShortcuts();

    PanelModel& m_model;
    Scheduler& m_scheduler;
    HomePageServices m_services;
    QVBoxLayout* m_top;
    SpeechModelSetupCard* m_setup = nullptr;
    AttentionCard* m_attention = nullptr;
    UpdateCard* m_update = nullptr;
    Card* m_shortcutCard;
    std::vector<Shortcut> m_shownShortcuts;
    LastDictationCard* m_last;
    QWidget* m_noteSlot;
    MenuPicker* m_language;
    OutputLanguageRow* m_output;
    MenuPicker* m_microphone;
    NavigationRow* m_cleanup;
    NavigationRow* m_style;
    WeekStatsCard* m_week;
    QWidget* m_spendCard;
    SpendRow* m_spend;
};

} // namespace tamblor
