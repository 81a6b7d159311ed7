#pragma once

#include "panel/Design.h"

#include <QLabel>

namespace tamblor {

// A plain-text label in the panel's type: a size in points, a weight and a text colour role
// (primary, secondary, tertiary or any system colour). It follows the appearance of the panel it
// sits in. Wrapping: setWordWrap(true); a value that must show whole however narrow its room:
// setWrapsAnywhere(true); an excerpt of a longer text, one line cut with "…" at the end:
// setElided(true).
//   auto* note = new TextLabel(tr("Speech stays here"), 11, QFont::Normal, Design::Role::secondary);
class TextLabel final : public QLabel {
    Q_OBJECT

public:
    explicit TextLabel(const QString& text,
        double pixelSize = 13,
        QFont::Weight weight = QFont::Normal,
        Design::Role role = Design::Role::primary,
        QWidget* parent = nullptr);

    void setRole(Design::Role role);
    Design::Role role() const { return m_role; }
    // One line, cut at the end with an ellipsis when the width is too small.
    void setElided(bool elided);
    // One line when there is room for it, else as many as it needs: broken at spaces, and inside a
    // word too long for a line (WrappedText). Never cut.
    void setWrapsAnywhere(bool wraps);
    bool isElided() const { return m_elided; }
    bool wrapsAnywhere() const { return m_wrapsAnywhere; }
    // The colour the text is drawn in.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncColor();

    Design::Role m_role;
    bool m_elided = false;
    bool m_wrapsAnywhere = false;
};

} // namespace tamblor
