#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tamblor {

class MenuPicker;
class PlainButton;

// One per-app style rule on the app-styles page: the app's icon (or "app.dashed"), its label, a
// menu of the five styles and a remove button; the row draws its part of the section's card.
// Object name: "appStyle:" + the key.
class AppStyleRow final : public QWidget {
    Q_OBJECT

public:
    // `choose` gets the chosen style, `remove` is the remove button's action.
    AppStyleRow(const std::string& key,
        const std::string& style,
        bool first,
        bool last,
        std::function<void(const std::string&)> choose,
        std::function<void()> remove,
        QWidget* parent = nullptr);

    // The label of a key: the key itself, or for a pattern ending in "*" (a "." or "-" before the
    // "*" dropped) its vendor and " apps" ("com.jetbrains.*" and "jetbrains-*": "JetBrains apps").
    static std::string label(std::string_view key);
    // "standard" gives "Standard".
    // The label's widget (object name "label") answers text() through this.
    static QString labelText(const QWidget* row);
    static std::string styleTitle(std::string_view style);

    MenuPicker* styleMenu() const { return m_menu; }
    PlainButton* removeButton() const { return m_remove; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_first;
    bool m_last;
    MenuPicker* m_menu;
    PlainButton* m_remove;
};

} // namespace tamblor
