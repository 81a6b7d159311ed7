#pragma once

#include "settings/WritingStats.h"

#include <QWidget>

#include <cstdint>
#include <string>

namespace tamblor {

class PanelModel;
class StatTile;
class TextLabel;

// "THIS WEEK": words dictated, speaking speed and time saved against typing, the all-time word
// count when it is larger, and a line counting texts changed or written by voice.
class WeekStatsCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr double typingWordsPerMinute = 40;

    explicit WeekStatsCard(PanelModel& model, QWidget* parent = nullptr);

    // "3 texts polished · 1 edit by voice"; empty when nothing was changed by voice.
    static std::string editsLine(const WritingStats::Summary& week);
    // The saved tile's value: typing time at 40 words a minute minus speaking time, never
    // negative; "–" without words.
    static QString savedText(const WritingStats::Summary& week);
    // The locale's grouped form of a count.
    static QString grouped(std::int64_t count);

    void refresh();

    StatTile* wordsTile() const { return m_words; }
    StatTile* speedTile() const { return m_speed; }
    StatTile* savedTile() const { return m_saved; }
    TextLabel* allTimeLabel() const { return m_allTime; }
    TextLabel* editsLabel() const { return m_edits; }

private:
    PanelModel& m_model;
    TextLabel* m_allTime;
    StatTile* m_words;
    StatTile* m_speed;
    StatTile* m_saved;
    TextLabel* m_edits;
};

} // namespace tamblor
