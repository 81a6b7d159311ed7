#pragma once

#include <QWidget>

#include <string>

namespace tamblor {

class TextLabel;

// A snippet's name as an accent chip beside its text (12 pt, secondary, at most two lines, the
// whole text as tooltip). Faded (the examples), the chip is paler and grey and the text only as
// wide as it needs.
class SnippetPreview final : public QWidget {
    Q_OBJECT

public:
    SnippetPreview(const std::string& name, const std::string& text, bool faded, QWidget* parent = nullptr);

    bool faded() const { return m_faded; }
    TextLabel* nameLabel() const { return m_name; }
    TextLabel* textLabel() const { return m_text; }

private:
    bool m_faded;
    TextLabel* m_name;
    TextLabel* m_text;
};

} // namespace tamblor
