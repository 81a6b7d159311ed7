#pragma once

#include <QWidget>

#include <functional>

namespace tamblor {

class PlainButton;
class TextLabel;

// The header every full page (model picker, app styles, guide, history) shares: a plain "Back"
// button in the accent colour on the left ("chevron.left" 11 pt semibold, "Back" 12 pt), the page
// title centred (13 pt semibold), padded 16 pt at the sides and 14 pt at the top. `onBack` usually
// clears the page's flag in the model.
//   column->addWidget(new FullPageHeader(tr("History"), [&model] { model.set(&PanelModel::State::showingHistory,
//   false); }));
class FullPageHeader final : public QWidget {
    Q_OBJECT

public:
    FullPageHeader(const QString& title, std::function<void()> onBack, QWidget* parent = nullptr);

    // Puts a control on the right (the model picker's refresh button) in place of the empty room
    // that balances "Back"; the header takes it over.
    void setTrailing(QWidget* trailing);

    PlainButton* backButton() const { return m_back; }
    TextLabel* titleLabel() const { return m_title; }

private:
    PlainButton* m_back;
    TextLabel* m_title;
    QWidget* m_right;
};

} // namespace tamblor
