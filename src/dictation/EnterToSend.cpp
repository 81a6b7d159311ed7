/*
 * Settles whether an owed Return is withheld; empty text is tested first, so its reason wins even
 * when nothing was pasted.
 */
#include "dictation/EnterToSend.h"

namespace tamblor {

std::optional<std::string> EnterToSend::skipReason(std::string_view text, bool pasted)
{
    if (text.empty()) {
        return "nothing to paste";
    }
    if (!pasted) {
        return "text was copied, not pasted";
    }
    return std::nullopt;
}

} // namespace tamblor
