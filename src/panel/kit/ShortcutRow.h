#pragma once

#include <QStringList>
#include <QWidget>

namespace tamblor {

class TextLabel;

// A shortcut line: the keys as KeyCaps (3 pt apart, in a 92-pt column, leading-aligned; the same
// key may appear twice) and what they do (12 pt, secondary). Keys wider than the column widen it
// rather than overlap; rows of one list can share a wider column with setKeysWidth.
//   layout->addWidget(new ShortcutRow({"Right Alt", "Right Alt"}, tr("Tap twice for hands-free")));
class ShortcutRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int keysWidth = 92;

    ShortcutRow(const QStringList& keys, const QString& text, QWidget* parent = nullptr);

    QStringList keys() const { return m_keys; }
    void setKeys(const QStringList& keys);
    void setText(const QString& text);
    // The least width of the key column (92 by default).
    void setKeysWidth(int width);
    // The width the key column takes with its keys: at least the least width.
    int keysColumnWidth() const;
    TextLabel* textLabel() const { return m_text; }

private:
    QWidget* m_keysBox;
    TextLabel* m_text;
    QStringList m_keys;
};

} // namespace tamblor
