#pragma once

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

namespace tamblor {

// A menu-style picker for the right side of a row: the chosen option's title (12 pt; on further
// lines when its room is too narrow, never cut) and an up-down chevron; a click opens a menu of
// the options with the chosen one checked. Bound like Switch: it shows what `value` reads and a
// choice asks `change`, then it shows `value` again (so nothing changes on screen until the
// refreshed model says so). Titles are plain text ("&" shows as "&").
//   auto* mic = new MenuPicker;
//   mic->setOptions({{"auto", "Automatic"}, {"system", "System default"}});
//   mic->bind([&model] { return model->micPreference; }, [&model](const std::string& id) { ...patch... });
class MenuPicker final : public QAbstractButton {
    Q_OBJECT

public:
    struct Option {
        std::string id;
        std::string title;
        bool operator==(const Option&) const = default;
    };

    explicit MenuPicker(QWidget* parent = nullptr);

    // An option with an empty id and an empty title is a separator line in the menu.
    void setOptions(std::vector<Option> options);
    const std::vector<Option>& options() const { return m_options; }
    void bind(std::function<std::string()> value, std::function<void(const std::string&)> change);
    // Shows the bound value again.
    void refresh();
    // The id shown now.
    const std::string& current() const { return m_current; }
    // The menu while it is open (null otherwise).
    QMenu* openMenu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openOptions();
    void choose(const std::string& id);
    QString shownTitle() const;

    std::vector<Option> m_options;
    std::function<std::string()> m_value;
    std::function<void(const std::string&)> m_change;
    std::string m_current;
    QPointer<QMenu> m_menu;
};

} // namespace tamblor
