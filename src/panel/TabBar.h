#pragma once

#include "panel/PanelModel.h"

#include <QAbstractButton>
#include <QRectF>
#include <QWidget>

#include <array>
#include <string>

class QVariantAnimation;

namespace tamblor {

// One button of the tab bar: the tab's symbol (11 pt medium) and name (12 pt medium), primary when
// selected and secondary otherwise; the whole rectangle takes clicks.
class TabButton final : public QAbstractButton {
    Q_OBJECT

public:
    TabButton(PanelModel::Tab tab, QWidget* parent = nullptr);

    PanelModel::Tab tab() const { return m_tab; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // "house", "note.text", "character.book.closed", "gearshape".
    static std::string symbolFor(PanelModel::Tab tab);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelModel::Tab m_tab;
    bool m_selected = false;
};

// The bar of the four tabs (Home, Notes, Words, Settings) sharing its width equally, on a rounded
// card-coloured background. A press writes the model's tab; the bar shows the model's tab, and the
// selected tab's raised background slides to it (0.15 s, easing out).
class TabBar final : public QWidget {
    Q_OBJECT

public:
    explicit TabBar(PanelModel& model, QWidget* parent = nullptr);

    TabButton* button(PanelModel::Tab tab) const;
    // Re-reads the model's tab.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF selectionRect() const;

    PanelModel& m_model;
    std::array<TabButton*, PanelModel::allTabs.size()> m_buttons{};
    PanelModel::Tab m_shown;
    QVariantAnimation* m_slide;
    QRectF m_highlight;
};

} // namespace tamblor
