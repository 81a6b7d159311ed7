#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace tamblor {

// A segmented choice across the full width: one checkable segment per option, exactly one
// checked. Bound like Switch and MenuPicker: it shows what `value` reads, a click on another
// segment asks `change`, and then it shows `value` again. Each segment is named after its id.
//   auto* style = new SegmentedPicker({{"standard", "Standard"}, {"casual", "Casual"}});
//   style->bind([&model] { return model->defaultStyle; }, [...](const std::string& id) { ...patch... });
class SegmentedPicker final : public QWidget {
    Q_OBJECT

public:
    struct Option {
        std::string id;
        std::string title;
    };

    explicit SegmentedPicker(std::vector<Option> options, QWidget* parent = nullptr);

    void bind(std::function<std::string()> value, std::function<void(const std::string&)> change);
    // Shows the bound value again (no signal).
    void refresh();
    // The id of the checked segment.
    std::string current() const;
    QPushButton* segment(const std::string& id) const;

private:
    void choose(int index);

    std::vector<Option> m_options;
    std::vector<QPushButton*> m_segments;
    std::function<std::string()> m_value;
    std::function<void(const std::string&)> m_change;
};

} // namespace tamblor
