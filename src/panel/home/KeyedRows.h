#pragma once

#include "panel/kit/RowDivider.h"

#include <QBoxLayout>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

namespace tamblor {

// Rows that follow their ids: sync() keeps the row of every id still listed (with its state, a
// form being edited say), makes rows for new ids, deletes the rows of ids that went, and puts
// them in the listed order, with a hairline between neighbours when asked.
template <class Key, class Row>
class KeyedRows final {
public:
    explicit KeyedRows(QBoxLayout* layout, bool dividers)
        : m_layout(layout)
        , m_dividers(dividers)
    {
    }

    void sync(const std::vector<Key>& keys, const std::function<Row*(std::size_t index)>& make)
    {
        if (keys == m_keys)
            return;
        m_keys = keys;
        while (QLayoutItem* item = m_layout->takeAt(0))
            delete item;
        for (QWidget* divider : m_dividerWidgets)
            delete divider;
        m_dividerWidgets.clear();
        std::map<Key, Row*> kept;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto found = m_rows.find(keys[i]);
            Row* row = nullptr;
            if (found != m_rows.end()) {
                row = found->second;
                m_rows.erase(found);
            } else {
                row = make(i);
            }
            if (m_dividers && i > 0) {
                auto* divider = new RowDivider(0);
                m_dividerWidgets.push_back(divider);
                m_layout->addWidget(divider);
            }
            m_layout->addWidget(row);
            kept.emplace(keys[i], row);
        }
        for (auto& [key, row] : m_rows)
            delete row;
        m_rows = std::move(kept);
    }

    Row* row(const Key& key) const
    {
        auto found = m_rows.find(key);
        return found == m_rows.end() ? nullptr : found->second;
    }
    std::size_t size() const { return m_rows.size(); }

private:
    QBoxLayout* m_layout;
    bool m_dividers;
    std::map<Key, Row*> m_rows;
    std::vector<Key> m_keys;
    std::vector<QWidget*> m_dividerWidgets;
};

} // namespace tamblor
