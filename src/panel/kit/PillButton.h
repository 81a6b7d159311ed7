#pragma once

#include <QAbstractButton>

#include <functional>
#include <string>

namespace tamblor {

// A small capsule button: a symbol (10 pt semibold) and a title (11 pt medium) on a capsule of the
// primary text colour at 6 % (10 % while the pointer is over an enabled button). Disabled, it is
// drawn at 45 % opacity and ignores clicks.
//   auto* copy = new PillButton(tr("Copy"), "doc.on.doc", [&] { ... });
//   copy->setDisabled(true);
class PillButton final : public QAbstractButton {
    Q_OBJECT

public:
    PillButton(const QString& title,
        std::string icon,
        std::function<void()> action = {},
        bool disabled = false,
        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSymbol(std::string icon);
    const std::string& symbol() const { return m_icon; }
    bool hovering() const { return m_hovering; }
    // The fill's opacity over the primary text colour: 0.10 while hovered and enabled, else 0.06.
    double fillOpacity() const;
    // The opacity the whole button is drawn at: 0.45 disabled, else 1.
    double drawnOpacity() const { return isEnabled() ? 1.0 : 0.45; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::string m_icon;
    bool m_hovering = false;
};

} // namespace tamblor
