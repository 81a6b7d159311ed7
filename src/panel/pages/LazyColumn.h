#pragma once

#include <QScrollArea>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tamblor {

// A vertically scrolling column whose pieces are made only when they scroll into view, for the long
// lists of the full pages (a catalogue of hundreds of models, thousands of saved dictations).
//
// The page hands over the whole list as items: a unique key, a signature of what the piece shows, an
// estimated height and a maker. An item gets its widget when it first reaches the viewport; its real
// height (heightForWidth at the column's width) then replaces the estimate. setItems again keeps the
// widget of every item whose key and signature are unchanged (hover state and all) and keeps the
// scroll position, so a page can hand over a fresh list on every change of its model.
// onShow runs each time an item's piece enters the viewport (again after it scrolled away and back).
//   column->setItems({{"model:a", "sig", 46, [] { return new ModelRow(...); }, [] { loadPrices("a"); }}});
class LazyColumn final : public QScrollArea {
    Q_OBJECT

public:
    struct Item {
        std::string key;
        std::string signature;
        int estimatedHeight = 20;
        std::function<QWidget*()> make;
        std::function<void()> onShow;
        // Space above this item (the column's spacing when negative).
        int spacingBefore = -1;
    };

    explicit LazyColumn(QWidget* parent = nullptr);

    // Room around the pieces and between them, in points.
    void setContentMargins(int left, int top, int right, int bottom);
    void setSpacing(int spacing);

    void setItems(std::vector<Item> items);
    std::size_t itemCount() const { return m_items.size(); }
    // The widget of an item that has been made; null otherwise.
    QWidget* widgetFor(const std::string& key) const;
    // The keys whose pieces are in the viewport now, in list order.
    std::vector<std::string> visibleKeys() const;
    // How many pieces exist now.
    std::size_t madeCount() const { return m_made.size(); }

    int scrollOffset() const;

protected:
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Slot {
        Item item;
        int height = 0;
        bool measured = false;
    };
    void layoutSlots();
    void fillViewport();
    int contentWidth() const;

    QWidget* m_canvas;
    std::vector<Slot> m_items;
    std::map<std::string, QWidget*> m_made; // by key
    std::set<std::string> m_visible;
    std::vector<int> m_tops;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int m_spacing = 0;
    bool m_filling = false;
};

} // namespace tamblor
