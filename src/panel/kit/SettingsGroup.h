#pragma once

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tamblor {

class TextLabel;

// A titled group of a page: the title (14 pt semibold) and, when given, a wrapping subtitle
// (11 pt, secondary) above the content, whose views stack 8 pt apart at the full width.
//   auto* group = new SettingsGroup(tr("Recording"), tr("What happens while you hold the key"));
//   group->addWidget(card);
class SettingsGroup final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsGroup(const QString& title,
        const std::optional<QString>& subtitle = std::nullopt,
        QWidget* parent = nullptr);

    void addWidget(QWidget* content);
    void setTitle(const QString& title);
    // Shows, changes or (with nullopt) removes the subtitle.
    void setSubtitle(const std::optional<QString>& subtitle);

    TextLabel* titleLabel() const { return m_title; }
    // Null while there is no subtitle.
    TextLabel* subtitleLabel() const { return m_subtitle; }

private:
    QVBoxLayout* m_layout;
    QVBoxLayout* m_header;
    TextLabel* m_title;
    TextLabel* m_subtitle = nullptr;
};

} // namespace tamblor
