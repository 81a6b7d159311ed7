/*
 * Picks the writing style for an application from the user's rules in two passes: whole names and
 * ids first, then id prefixes. The value of the rule found is then checked against the known
 * styles. Without an application or a matching rule, the fallback comes back with no rule named.
 */
#include "cleanup/AppStyle.h"

#include "support/Text.h"

#include <algorithm>
#include <vector>

namespace tamblor::AppStyle {

Resolution resolve(const std::optional<FrontApp>& app,
    const std::map<std::string, std::string>& rules,
    const std::string& fallback)
{
    if (!app)
        return {fallback, std::nullopt};
    std::vector<std::string> candidates;
    for (const std::string* field : {&app->bundleName, &app->name, &app->bundleID})
        if (!field->empty())
            candidates.push_back(Text::lowercased(*field));
    const std::string id = Text::lowercased(app->bundleID);

    // std::map keeps its keys in byte order, which for UTF-8 is code-point order.
    const std::map<std::string, std::string>::value_type* decided = nullptr;
    for (const auto& rule : rules) {
        if (std::find(candidates.begin(), candidates.end(), Text::lowercased(rule.first)) != candidates.end()) {
            decided = &rule;
            break;
        }
    }
    if (!decided) {
        // Names are never matched against prefixes: only the id.
        for (const auto& rule : rules) {
            // The first key in order wins, not the longest: for the id com.a.b, "com.*" beats
            // "com.a.*", because * sorts before a.
            if (!rule.first.ends_with("*"))
                continue;
            const std::string prefix = Text::lowercased(std::string_view(rule.first).substr(0, rule.first.size() - 1));
            // A bare "*" leaves an empty prefix, which would match every application, so it is
            // ignored.
            if (!prefix.empty() && id.starts_with(prefix)) {
                decided = &rule;
                break;
            }
        }
    }
    if (!decided)
        return {fallback, std::nullopt};
    const std::string style = Text::lowercased(decided->second);
    if (std::find(styles.begin(), styles.end(), style) != styles.end())
        return {style, decided->first};
    return {fallback, decided->first};
}

} // namespace tamblor::AppStyle
