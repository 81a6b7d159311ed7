#pragma once

#include <QWidget>

namespace tamblor {

class TextLabel;

// A title (13 pt semibold) over a wrapping subtitle (11 pt, secondary), 2 pt apart.
//   layout->addWidget(new SectionTitle(tr("Shortcuts"), tr("Hold, tap or combine")));
class SectionTitle final : public QWidget {
    Q_OBJECT

public:
    SectionTitle(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    TextLabel* titleLabel() const { return m_title; }
    TextLabel* subtitleLabel() const { return m_subtitle; }

private:
    TextLabel* m_title;
    TextLabel* m_subtitle;
};

} // namespace tamblor
