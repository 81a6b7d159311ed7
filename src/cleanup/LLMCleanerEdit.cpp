/*
 * Changes a selection as a spoken instruction asks, or writes a new text from a spoken request.
 * editJob and draftJob each build a tagged message with its limits, hand it to writeJob for the
 * model call, and strip the wrapping from the reply. There is no fallback text here: a missing
 * provider, a cut-off reply or an empty result is thrown as EditError, and the call's own errors
 * pass through. The request races only its deadline, with no second one alongside. The other
 * functions prepare an edit's settings and compare the text before and after.
 */
#include "cleanup/LLMCleaner.h"

#include "cleanup/CleanupText.h"

#include "recognition/TimeLimit.h"
#include "settings/Log.h"
#include "support/Scheduler.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tamblor {
namespace {

using CleanupText::boundedSeconds;
using CleanupText::costPart;
using CleanupText::withoutAll;

constexpr std::array<std::string_view, 6> wrappingTags{
    "<selection>", "</selection>", "<edited>", "</edited>", "<text>", "</text>"};
constexpr std::string_view fence = "```";

} // namespace

Task<LLMCleaner::Result> LLMCleaner::edit(std::string selection, std::string instruction, CancellationToken token) const
{
    return editJob(*this, std::move(selection), std::move(instruction), std::move(token));
}

Task<LLMCleaner::Result> LLMCleaner::draft(std::string request, CancellationToken token) const
{
    return draftJob(*this, std::move(request), std::move(token));
}

Task<LLMCleaner::Written> LLMCleaner::writeJob(LLMCleaner self,
    std::string system,
    std::string user,
    int maxTokens,
    double deadline,
    CancellationToken token)
{
    const auto chosen = self.provider();
    if (!chosen)
        throw EditError(EditError::Kind::noProvider);
    Written written{*chosen, *self.model(), {}, 0};
    Scheduler& scheduler = self.m_runtime->scheduler;
    const auto start = scheduler.now();
    // The same `deadline` limits the race and is the request's own time-out.
    written.reply = co_await withDeadline(
        scheduler, deadline, self.call(*chosen, written.model, system, user, maxTokens, deadline), token);
    // A reply cut at the token limit lacks its end: pasted, it would replace a whole selection with
    // its first part.
    if (written.reply.cutOff)
        throw EditError(EditError::Kind::cutOff);
    written.seconds = scheduler.secondsSince(start);
    co_return written;
}

Task<LLMCleaner::Result>
LLMCleaner::editJob(LLMCleaner self, std::string selection, std::string instruction, CancellationToken token)
{
    const std::size_t count = Text::graphemeCount(selection);
    std::string user
        = "<selection>\n" + selection + "\n</selection>\n\n<instruction>\n" + instruction + "\n</instruction>";
    // The longest of three wins. The length part overtakes the 15 s floor above 400 characters;
    // 2000 characters get at least 55 s.
    const double deadline
        = std::max({boundedSeconds(self.config.timeoutSeconds), 15.0, static_cast<double>(count) / 40.0 + 5.0});
    // An edit may return the whole selection rewritten, so it gets a token for each character plus
    // 512, up to 8192, which is reached at 7680 characters.
    const int maxTokens = static_cast<int>(std::min<std::size_t>(count + 512, 8192));
    // `self` is copied, not moved: editPrompt() reads it in the same argument list, and the order
    // in which arguments are evaluated is not fixed.
    const Written written
        = co_await writeJob(self, self.editPrompt(), std::move(user), maxTokens, deadline, std::move(token));
    std::string text = stripEditWrapping(written.reply.text, selection);
    // Checked after stripping, so a reply of nothing but tags counts as empty too.
    if (text.empty())
        throw EditError(EditError::Kind::empty);
    written.log("Edit", count, text);
    co_return Result{std::move(text), written.reply.cost, false, std::nullopt};
}

Task<LLMCleaner::Result> LLMCleaner::draftJob(LLMCleaner self, std::string request, CancellationToken token)
{
    // The size of a draft can't be told from its request, so the floor of 20 s and the 2048 tokens
    // don't depend on length.
    const double deadline = std::max(boundedSeconds(self.config.timeoutSeconds), 20.0);
    const Written written = co_await writeJob(
        self, self.draftPrompt(), "<request>\n" + request + "\n</request>", 2048, deadline, std::move(token));
    // With no selection to compare against, all wrapping tags and an outer fence go. The request's
    // own tags are not in that list and are removed separately.
    std::string text = stripEditWrapping(written.reply.text);
    text = withoutAll(std::move(text), "<request>");
    text = withoutAll(std::move(text), "</request>");
    text = std::string(Text::trimmed(text));
    if (text.empty())
        throw EditError(EditError::Kind::empty);
    written.log("Draft", Text::graphemeCount(request), text);
    co_return Result{std::move(text), written.reply.cost, false, std::nullopt};
}

// Writes the lengths, not the text itself.
void LLMCleaner::Written::log(std::string_view verb, std::size_t countBefore, std::string_view text) const
{
    Log::info(fmt::format("{} via {} {} in {:.2f}s ({} → {} chars{})", verb, name(provider), model, seconds,
        countBefore, Text::graphemeCount(text), costPart(reply.cost)));
}

Config::Cleanup LLMCleaner::editSettings(Config::Cleanup config, const Env& env)
{
    // An edit runs even when cleanup of dictation is switched off.
    config.enabled = true;
    const std::string editModel(Text::trimmedBlanks(config.editModel));
    if (editModel.empty())
        return config;
    // The edit model is an OpenRouter model id: it applies only when OpenRouter serves the edit.
    if (chooseProvider(config, env, false) == Provider::openrouter) {
        // Provider and model are set as a pair, so the model id stays with the service it belongs
        // to. In all other cases the edit keeps the cleanup's own provider and model.
        config.provider = "openrouter";
        config.model = editModel;
    }
    return config;
}

std::string LLMCleaner::stripEditWrapping(std::string_view reply, std::optional<std::string_view> selection)
{
    // Blanks before a line break go, but the break itself stays, because the lookahead doesn't
    // consume it.
    static const Regex trailingBlanks(R"([ \t]+(?=\n|$))");
    // False for every literal when no selection was passed, so nothing is spared.
    const auto selectionHas
        = [&](std::string_view literal) { return selection && selection->find(literal) != std::string_view::npos; };
    std::string text(Text::trimmed(trailingBlanks.replaceAll(reply, "")));
    for (const std::string_view tag : wrappingTags)
        if (!selectionHas(tag))
            text = withoutAll(std::move(text), tag);
    text = std::string(Text::trimmed(text));
    // An edited code block keeps the fence its selection had.
    if (!selectionHas(fence) && text.starts_with(fence) && text.ends_with(fence) && Text::graphemeCount(text) > 6) {
        // More than six characters means the two fences can't overlap. For a lone "```", which
        // both starts and ends with the fence, the length computed here would wrap around.
        text = text.substr(fence.size(), text.size() - 2 * fence.size());
        if (const auto lineEnd = text.find('\n'); lineEnd != std::string::npos) {
            // A language tag after the opening fence.
            if (text.substr(0, lineEnd).find(' ') == std::string::npos)
                text.erase(0, lineEnd + 1);
        }
        text = std::string(Text::trimmed(text));
    }
    return text;
}

std::string LLMCleaner::editSummary(std::string_view before, std::string_view after, std::string_view verb)
{
    const std::size_t from = Text::graphemeCount(before);
    // Avoids dividing by zero: there is no percentage for a text that began empty.
    if (from == 0)
        return std::string(verb);
    const std::size_t to = Text::graphemeCount(after);
    // Converted before subtracting, since unsigned counts would wrap when the text shrinks. From
    // 200 to 150 characters gives -25.
    const double change = (static_cast<double>(to) - static_cast<double>(from)) / static_cast<double>(from) * 100.0;
    const long percent = std::lround(change);
    // Small changes round away: 1000 to 1004 characters is 0.4% and counts as the same length.
    if (percent == 0)
        return std::string(verb) + " · same length";
    return fmt::format("{} · {}{}%", verb, percent > 0 ? "+" : "\u2212", std::labs(percent));
}

bool LLMCleaner::isUnchanged(std::string_view text, std::string_view original)
{
    // Only spaces and tabs are evened out: "a  b " equals "a b", while a changed line break inside
    // the text, letter case or punctuation counts as a change.
    static const Regex blanks(R"([ \t]+)");
    const auto reduced
        = [](std::string_view value) { return std::string(Text::trimmed(blanks.replaceAll(value, " "))); };
    return reduced(text) == reduced(original);
}

} // namespace tamblor
