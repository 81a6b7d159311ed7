#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tamblor {

struct TextDesktop;

// The verdict whether the frontmost application has a focused text field, decided before a
// dictation is inserted: text with nowhere to go is caught in the inbox instead of being lost.
class TextTarget final {
public:
    enum Verdict {
        textField, // insert
        noTextField, // nothing that takes text has the focus
        unknown, // the answer cannot be trusted or was not given: insert as for textField
    };

    constexpr TextTarget(Verdict verdict)
        : m_verdict(verdict)
    {
    }
    constexpr operator Verdict() const { return m_verdict; }
    std::string_view name() const;

    // Roles that count as text fields, and roles that certainly are none.
    static const std::set<std::string, std::less<>>& textRoles();
    static const std::set<std::string, std::less<>>& nonTextRoles();

    // Asks the frontmost application. Blocks on accessibility questions: never on the main thread.
    static TextTarget check(const TextDesktop& desktop);

private:
    Verdict m_verdict;
};

} // namespace tamblor
