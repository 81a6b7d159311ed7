#pragma once

#include "pill/PillLayout.h"
#include "pill/PillModel.h"

namespace tamblor {

// "N copied" with a clipboard symbol: the copied items a dictation will include. Light orange
// on a faint white (orange on faint black for the "clear" look); never shortened.
struct CopiedBadge {
    const PillModel& model;

    QString text() const;
    QSizeF size() const;
    void place(QPointF topLeft, std::vector<PillLayout::Item>& out) const;
};

// The send badge: a green Return symbol on a faint green, while Return will follow the paste.
struct SendBadge {
    static QSizeF size();
    static void place(QPointF topLeft, std::vector<PillLayout::Item>& out);
};

} // namespace tamblor
