#pragma once

#include "pill/PillLayout.h"
#include "pill/PillModel.h"

#include <string>
#include <vector>

namespace tamblor {

// The before/after card: a green symbol and a title, the text before a change (dim, smaller) and
// after it, each made one line and wrapped to at most two lines cut at the end; 352 points of
// content with 12 points of padding at the sides and 9 above and below.
struct CompareCard {
    static constexpr double contentWidth = 352;

    const PillModel& model;
    std::string title;
    std::string icon;
    std::string before;
    std::string after;

    // Every run of whitespace (line breaks included) made one space; spaces and tabs at both
    // ends removed.
    static std::string oneLine(std::string_view text);
    // The text wrapped at word boundaries into lines of at most `width`; past `maxLines` the last
    // line is cut at the end.
    static std::vector<QString> wrap(const QString& text, const QFont& font, double width, int maxLines);

    QSizeF size() const;
    void place(QPointF topLeft, std::vector<PillLayout::Item>& out) const;
};

} // namespace tamblor
