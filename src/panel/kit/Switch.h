#pragma once

#include <QAbstractButton>

#include <functional>

namespace tamblor {

// A small switch-style toggle. Bound to a setting, it shows what `value` reads and asks `change`
// for the other value on a click; afterwards it shows `value` again, so a change that was not
// made (no shell attached, a failed write) springs back at once, and a made one shows once the
// refreshed model says so. Call refresh() when the model changed.
//   auto* sw = new Switch;
//   sw->bind([&model] { return model.sounds(); }, [&model](bool on) { ...patch ui.sounds... });
// Unbound, it is a plain checkable button (toggled(bool)).
class Switch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit Switch(QWidget* parent = nullptr);

    void bind(std::function<bool()> value, std::function<void(bool)> change);
    // Shows the bound value again (no signal, no call of `change`).
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    std::function<bool()> m_value;
    std::function<void(bool)> m_change;
};

} // namespace tamblor
