#pragma once

#include "panel/kit/Card.h"

#include <functional>
#include <vector>

namespace tamblor {

class RowDivider;

// A settings card (a Card with no padding) whose rows follow each other with a RowDivider (inset
// 44) between neighbours, and which updates itself in place. A row shown only under a condition
// owns the divider before it: hiding it removes exactly that one divider, so there is never a
// divider before the first or after the last visible row.
//   auto* card = new SettingsCard;
//   card->addRow(hotkeyRow);
//   card->addRow(lookRow, [&model] { return model->pillLookSupported; });
//   card->onRefresh([sw] { sw->refresh(); });
//   card->refresh();   // on every change of the model
class SettingsCard : public Card {
    Q_OBJECT

public:
    explicit SettingsCard(QWidget* parent = nullptr);

    // A row under the last one, with a divider before it unless it is the first.
    QWidget* addRow(QWidget* row, std::function<bool()> shown = {});
    // A piece right under the row above, without a divider (a note belonging to that row).
    QWidget* addAttached(QWidget* piece, std::function<bool()> shown = {});
    // A step that re-reads the model (a bound control's refresh, a changing text).
    void onRefresh(std::function<void()> step);
    // Shows and hides the conditional rows, then runs every refresh step, in order.
    void refresh();

    // The rows (not attached pieces) shown now, and the dividers shown now.
    std::vector<QWidget*> shownRows() const;
    int shownDividers() const;

private:
    struct Entry {
        QWidget* widget;
        RowDivider* divider; // before it; null for the first row and attached pieces
        std::function<bool()> shown;
        bool attached;
    };
    std::vector<Entry> m_entries;
    std::vector<std::function<void()>> m_steps;
};

} // namespace tamblor
