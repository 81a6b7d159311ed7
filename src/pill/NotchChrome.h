#pragma once

#include "pill/PillLayout.h"
#include "pill/PillModel.h"

#include <optional>

namespace tamblor {

// Where the pill's content sits in its window. Without a notch the content fills the window,
// centred. In the notch, a black backdrop of `shape` hangs from the top centre of the window and
// the content fills it below the notch; the backdrop shows only while `visible` (it fades in over
// 0.12 s and its size glides over 0.15 s).
struct NotchChrome {
    static constexpr double backdropRadius = 18;
    static constexpr double fadeSeconds = 0.12;
    static constexpr double resizeSeconds = 0.15;

    std::optional<NotchGeometry> notch;
    PillModel::Size shape;
    bool visible = false;

    // The content's frame in a window of this size.
    QRectF contentRect(QSizeF window) const;
    // The backdrop in a window of this size at this opacity (none without a notch).
    std::optional<PillLayout::Backdrop> backdrop(QSizeF window, double opacity) const;
};

} // namespace tamblor
