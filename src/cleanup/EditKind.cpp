/*
 * Picks the style for a voice edit or draft, with a reason for the log. The first check that
 * answers ends the search: the instruction's words, then the application's names, then the style
 * passed in. The patterns are built on the first call and reused afterwards.
 */
#include "cleanup/EditKind.h"

#include "support/Text.h"

#include <vector>

namespace tamblor::EditKind {
namespace {

template <std::size_t N>
std::vector<Regex> wholeWords(const std::array<std::string_view, N>& names)
{
    std::vector<Regex> patterns;
    // The word boundaries let "mail" match "My Mail" but not "Mailbox"; escaping keeps the names
    // literal.
    for (const std::string_view name : names)
        patterns.emplace_back("\\b" + Regex::escape(name) + "\\b", Regex::CaseInsensitive);
    return patterns;
}

bool namesOneOf(const std::vector<std::string>& candidates, const std::vector<Regex>& names)
{
    for (const std::string& candidate : candidates)
        for (const Regex& name : names)
            if (name.search(candidate))
                return true;
    return false;
}

} // namespace

Resolution resolve(std::string_view instruction, const std::optional<FrontApp>& app, const std::string& style)
{
    static const Regex prompt(R"(\bprompts?\b)", Regex::CaseInsensitive);
    // "email" needs its own branch, since no word boundary stands before the "mail" inside it.
    static const Regex mail(R"(\be-?mails?\b|\bmails?\b)", Regex::CaseInsensitive);
    static const std::vector<Regex> assistantNames = wholeWords(aiAssistants);
    static const std::vector<Regex> mailNames = wholeWords(mailApps);
    // Checked before mail, so "write a prompt for an email" gives the prompt style.
    if (prompt.search(instruction))
        return {"prompt", "the instruction mentions a prompt"};
    if (mail.search(instruction))
        return {"formal", "the instruction mentions an email"};
    if (!app)
        return {style, "default style"};
    std::vector<std::string> candidates;
    for (const std::string* field : {&app->bundleName, &app->name})
        if (!field->empty())
            candidates.push_back(*field);
    const std::string label = app->displayLabel();
    if (namesOneOf(candidates, assistantNames))
        return {"prompt", label + " is an AI assistant"};
    if (namesOneOf(candidates, mailNames))
        return {"formal", label + " is a mail app"};
    return {style, label + "'s style"};
}

} // namespace tamblor::EditKind
