#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace tamblor {

// A plain widget drawn as a rounded rectangle (corner radius 8) filled with a colour of its
// appearance: Design's card colour unless another is asked for. Holds a search field, a form,
// a notice.
//   auto* notice = new RoundedFill([](const QWidget& w) { return Design::colors(w).orange; });
class RoundedFill final : public QWidget {
public:
    using Fill = std::function<QColor(const QWidget&)>;

    explicit RoundedFill(QWidget* parent = nullptr);
    explicit RoundedFill(Fill fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Fill m_fill;
};

} // namespace tamblor
