/*
 * Turns one dictated transcript into cleaned text, or gives back the heard text when no model
 * answer can be used. cleanJob drives the path: planClean either settles the text locally or fills
 * a CleanCall, the request runs under withDeadline, and acceptReply judges what came back before
 * it is used. Except for Apple and Ollama, the request is first wrapped in firstAnswer, so one
 * deadline covers both it and its later twin. Both races take an outcome, cancel what is left,
 * drain, and only then return or throw.
 */
#include "cleanup/LLMCleaner.h"

#include "cleanup/CleanupText.h"

#include "cleanup/ProviderClient.h"
#include "cleanup/RacingJobs.h"

#include "support/Error.h"
#include "support/ResumeOnce.h"
#include "recognition/TimeLimit.h"
#include "settings/Log.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace tamblor {
namespace {

using CleanupText::boundedSeconds;
using CleanupText::costPart;
using CleanupText::withoutAll;

using Reply = LLMCleaner::Reply;

// Ends only by throwing; the Reply return type is there so that the timer can race the request in
// one RacingJobs<Reply>. A sleep cut short counts as a cancellation, not as a missing answer.
Task<Reply> deadlineTimer(Scheduler& scheduler, double seconds, CancellationToken token)
{
    const bool passed = co_await scheduler.sleep(limitFromSeconds(seconds), token);
    if (!passed)
        throw Cancelled();
    throw LLMCleaner::NoAnswer(seconds);
}

// `asked` is shared with firstAnswer, and whoever claims it first decides. If the timer wins, the
// second request goes out and a failure of the first no longer ends the call; if firstAnswer wins,
// nothing is sent here.
Task<Reply> secondTry(Scheduler& scheduler,
    double delay,
    LLMCleaner::Operation operation,
    std::shared_ptr<ResumeOnce> asked,
    CancellationToken token)
{
    const bool waited = co_await scheduler.sleep(limitFromSeconds(delay), token);
    // The first request failed before this one was asked for: it is not sent at all.
    if (!waited || !asked->claim())
        throw Cancelled();
    Log::info(fmt::format("Cleanup: no answer after {:.1f}s, asking a second time alongside", delay));
    Reply reply = co_await operation(token);
    co_return reply;
}

// Lower-cased letters and digits only: what a translation must change.
std::string lettersOf(std::string_view text)
{
    // Case, blanks and punctuation drop out: "Hello, World!" and "hello world" both give
    // "helloworld".
    std::string letters;
    for (const char32_t c : Text::toCodePoints(Text::lowercased(text)))
        if (Text::isLetter(c) || Text::isDigit(c))
            Text::appendUtf8(letters, c);
    return letters;
}

// The result is a view into `text` and must not outlive it. `characters` is a set, not a prefix or
// suffix.
std::string_view trimmedOf(std::string_view text, std::string_view characters)
{
    const auto begin = text.find_first_not_of(characters);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}

// Each character of `separators` ends a piece, and empty pieces are kept: "a,,b" gives "a", "" and
// "b". The pieces are views into `text`.
std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // With `<=` a trailing separator still yields its empty last piece. When no separator is left,
    // `end` is the text's size, so `start` moves past it and the loop ends.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace

// cleanJob is a coroutine that takes everything by value: its frame then owns the copies, where a
// reference to this cleaner could dangle once the caller moves on.
Task<LLMCleaner::Result> LLMCleaner::clean(std::string text, CancellationToken token) const
{
    return cleanJob(*this, std::move(text), std::move(token));
}

std::variant<LLMCleaner::Result, LLMCleaner::CleanCall> LLMCleaner::planClean(const std::string& text) const
{
    const auto chosen = provider();
    // Without a provider the text comes back exactly as heard, not even tidied locally.
    if (!chosen || text.empty())
        return Result::plain(text);
    // Tested before the translation target, so such a text also stays in the spoken language.
    if (*chosen == Provider::apple && forceModel) {
        Log::info("Correction partway through: not sent to Apple Intelligence (unreliable there); tidied locally");
        return Result::plain(localTidy(text, config.style, language));
    }
    CleanCall call;
    call.target = translationTarget();
    // A translation skips both local shortcuts: a short or already clean text still has to change
    // language.
    if (!call.target) {
        // Zero or less turns this shortcut off. With minWords at 4, a three-word phrase stays
        // local and a four-word one goes on.
        if (!forceModel && config.minWords > 0) {
            const int words = wordCount(text, language);
            if (words < config.minWords) {
                Log::info(fmt::format("Short phrase ({} words): tidied locally, LLM skipped", words));
                return Result::plain(localTidy(text, config.style, language));
            }
        }
        // A custom prompt rules this shortcut out, because reasonForModel sees only text, style
        // and language and can't tell what the prompt asks for.
        if (config.skipWhenClean && !forceModel && config.customPrompt.empty()) {
            const auto reason = reasonForModel(text, config.style, language);
            if (!reason) {
                Log::info(fmt::format("Already clean ({} words): LLM skipped", wordCount(text, language)));
                return Result::plain(localFinish(text, config.style));
            }
            Log::info("Skip when clean: AI needed (" + *reason + ")");
        }
    }
    call.provider = *chosen;
    // Relies on model() having a value whenever provider() has one.
    call.model = *model();
    call.count = Text::graphemeCount(text);
    const double count = static_cast<double>(call.count);
    call.system = *chosen == Provider::apple && config.customPrompt.empty() ? applePrompt() : systemPrompt();
    // A 600-character text waits 4 s before the second request. This delay is shorter than the
    // length-based part of the deadline for every count, so the second request gets its turn
    // before time runs out.
    if (*chosen != Provider::apple && *chosen != Provider::ollama)
        call.hedgeDelay = count / 300.0 + 2.0;
    // The configured time-out is a lower bound that long texts exceed: 1800 characters get at
    // least 35 s.
    call.deadline = std::max(boundedSeconds(config.timeoutSeconds), count / 60.0 + 5.0);
    // 600 characters allow 556 tokens; the cap of 4096 is reached at 7680 characters. The minimum
    // is taken before the cast, so a huge count can't overflow the int.
    call.maxTokens = static_cast<int>(std::min<std::size_t>(call.count / 2 + 256, 4096));
    call.user = cleanupMessage(text, *chosen);
    return call;
}

LLMCleaner::Result
LLMCleaner::acceptReply(const std::string& raw, const CleanCall& call, Reply reply, double seconds) const
{
    std::string text(Text::trimmed(reply.text));
    // cleanupMessage wraps the transcript in these tags and a model may repeat them. The second
    // trim removes line breaks left where the tags stood.
    text = withoutAll(std::move(text), "<transcript>");
    text = withoutAll(std::move(text), "</transcript>");
    text = std::string(Text::trimmed(text));
    const std::string_view providerName = name(call.provider);

    if (reply.cutOff) {
        // The model stopped at the token limit: its text lacks an ending.
        Log::error(fmt::format("Cleanup reply cut off at the token limit ({} → {} chars); using raw", call.count,
            Text::graphemeCount(text)));
        return Result{raw, reply.cost, false, "AI reply didn't fit"};
    }
    // Runs before the length test, which an untranslated copy would pass. A single word is exempt,
    // since a name may be the same in both languages. The model's text is still used, but not
    // marked as translated.
    if (call.target && lettersOf(text) == lettersOf(raw) && wordCount(raw, language) > 1) {
        Log::error("Cleanup returned the dictation untranslated");
        return Result{text, reply.cost, false, std::nullopt};
    }
    // Echoed terms go before the reply is measured, so that they don't count towards its length.
    if (call.provider == Provider::apple) {
        std::vector<std::string> terms;
        for (const std::string_view term : split(vocabulary, ","))
            terms.emplace_back(term);
        terms.insert(terms.end(), keepPhrases.begin(), keepPhrases.end());
        text = strippingEchoedList(text, raw, terms);
    }
    const std::size_t replyCount = Text::graphemeCount(text);
    const double count = static_cast<double>(call.count);
    const bool promptStyle = Text::lowercased(config.style) == "prompt";
    // For 100 heard characters a reply may have 30 to 190, up to 260 in the prompt style, and down
    // to 15 when translating. The fixed part gives short texts room: 10 characters may become 55.
    const double upper = promptStyle ? 1.8 * count + 80.0 : 1.5 * count + 40.0;
    const double lower = (call.target ? 0.15 : 0.3) * count;
    const auto length = static_cast<double>(replyCount);
    // forceModel lifts only the lower bound, as a spoken correction may take back most of the
    // text. An empty reply is refused even then.
    if (!text.empty() && length <= upper && (forceModel || length >= lower)) {
        Log::info(fmt::format("Cleanup via {} {} in {:.2f}s ({} → {} chars{}{})", providerName, call.model, seconds,
            call.count, replyCount, costPart(reply.cost), call.target ? ", into " + call.target->name : std::string()));
        return Result{text, reply.cost, call.target.has_value(), std::nullopt};
    }
    Log::error(
        fmt::format("Cleanup output rejected as implausible ({} → {} chars); using raw", call.count, replyCount));
    return Result{raw, reply.cost, false, "AI reply didn't fit"};
}

Task<LLMCleaner::Result> LLMCleaner::cleanJob(LLMCleaner self, std::string text, CancellationToken token)
{
    auto plan = self.planClean(text);
    if (auto* done = std::get_if<Result>(&plan))
        co_return std::move(*done);
    const CleanCall call = std::get<CleanCall>(std::move(plan));
    Scheduler& scheduler = self.m_runtime->scheduler;
    const auto start = scheduler.now();
    Operation request = self.call(call.provider, call.model, call.system, call.user, call.maxTokens, call.deadline);
    if (call.hedgeDelay) {
        // The hedge sits inside the deadline, so the second request gets only the time that is
        // left, not a fresh allowance.
        request = [&scheduler, delay = *call.hedgeDelay, once = std::move(request)](
                      CancellationToken t) { return firstAnswer(scheduler, delay, once, std::move(t)); };
    }
    std::optional<Reply> reply;
    std::exception_ptr failure;
    try {
        reply = co_await withDeadline(scheduler, call.deadline, std::move(request), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The token is checked as well as the error: once the caller has cancelled, whatever the
        // request threw is dropped silently.
        if (token.isCancelled() || isCancellation(failure))
            co_return Result::plain(text);
        Log::error("Cleanup via " + std::string(name(call.provider)) + " failed: " + errorText(failure)
            + "; using raw transcript");
        co_return Result{text, std::nullopt, false, problem(failure, call.provider)};
    }
    co_return self.acceptReply(text, call, std::move(*reply), scheduler.secondsSince(start));
}

LLMCleaner::Operation LLMCleaner::call(Provider provider,
    std::string model,
    std::string system,
    std::string user,
    int maxTokens,
    double timeout) const
{
    const ProviderClient client(*m_runtime, config, env);
    // The lambda is not mutable, so a run leaves its captures unchanged. firstAnswer depends on
    // this to send the same request twice.
    return [client, provider, model = std::move(model), system = std::move(system), user = std::move(user), maxTokens,
               timeout](CancellationToken token) {
        return client.complete(provider, model, system, user, maxTokens, timeout, std::move(token));
    };
}

Task<LLMCleaner::Reply>
LLMCleaner::withDeadline(Scheduler& scheduler, double seconds, Operation operation, CancellationToken token)
{
    RacingJobs<Reply> jobs(scheduler, token);
    jobs.start(operation);
    jobs.start([&scheduler, seconds](CancellationToken t) { return deadlineTimer(scheduler, seconds, std::move(t)); });
    auto first = co_await jobs.next();
    // Whichever ends first, the other is stopped and has ended before this returns, so a
    // cancelled transfer ends with the call.
    jobs.cancelAll();
    co_await jobs.drain();
    // Two jobs were started, so there is a first outcome to read. The timer brings only an error,
    // so a value here comes from the operation.
    if (first->error)
        std::rethrow_exception(first->error);
    co_return std::move(*first->value);
}

Task<LLMCleaner::Reply>
LLMCleaner::firstAnswer(Scheduler& scheduler, double secondAfter, Operation operation, CancellationToken token)
{
    // Held by shared pointer because both this coroutine and the timer job use it.
    auto secondAsked = std::make_shared<ResumeOnce>();
    RacingJobs<Reply> jobs(scheduler, token);
    jobs.start(operation);
    jobs.start([&scheduler, secondAfter, operation, secondAsked](CancellationToken t) {
        return secondTry(scheduler, secondAfter, operation, secondAsked, std::move(t));
    });
    std::optional<Reply> answer;
    std::exception_ptr firstFailure;
    std::exception_ptr thrownAtOnce;
    bool firstResult = true;
    for (;;) {
        auto outcome = co_await jobs.next();
        // No outcome left: both jobs have ended without an answer.
        if (!outcome)
            break;
        if (outcome->value) {
            answer = std::move(outcome->value);
            break;
        }
        // If both requests fail, the earlier error is the one reported.
        if (!firstFailure)
            firstFailure = outcome->error;
        // A failure before the second request went out ends the call at once (a refused key is
        // not asked twice).
        if (firstResult && secondAsked->claim()) {
            thrownAtOnce = outcome->error;
            break;
        }
        // The second request is already out, so the loop goes on and lets the remaining one
        // answer.
        firstResult = false;
    }
    // After a win the slower request may still be running; it is stopped and waited for here, so
    // neither job outlives the call.
    jobs.cancelAll();
    co_await jobs.drain();
    if (answer)
        co_return std::move(*answer);
    if (thrownAtOnce)
        std::rethrow_exception(thrownAtOnce);
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    throw Cancelled();
}

std::string LLMCleaner::cleanupMessage(std::string_view text, Provider provider) const
{
    // The Apple form ends in an open label for the model to complete, "Cleaned:" or the target
    // language's name. The other providers get tags, which acceptReply removes again.
    if (provider == Provider::apple) {
        const auto target = translationTarget();
        return "Transcript: " + std::string(text) + "\n" + (target ? target->name : std::string("Cleaned")) + ":";
    }
    return "<transcript>\n" + std::string(text) + "\n</transcript>";
}

std::string
LLMCleaner::strippingEchoedList(std::string_view reply, std::string_view raw, const std::vector<std::string>& terms)
{
    std::set<std::string> known;
    for (const std::string& term : terms) {
        // "Foo, Bar" split at the comma leaves a blank before "Bar", which would spoil the
        // comparison.
        std::string folded = Text::lowercased(trimmedOf(term, " "));
        if (!folded.empty())
            known.insert(std::move(folded));
    }
    if (known.empty())
        return std::string(reply);
    const std::string rawLower = Text::lowercased(raw);
    std::string kept;
    bool first = true;
    for (const std::string_view line : split(reply, "\n")) {
        std::vector<std::string> items;
        for (const std::string_view piece : split(line, ",;")) {
            std::string item = Text::lowercased(trimmedOf(trimmedOf(piece, " "), "."));
            if (!item.empty())
                items.push_back(std::move(item));
        }
        const auto listed = static_cast<std::size_t>(
            std::count_if(items.begin(), items.end(), [&](const std::string& item) { return known.contains(item); }));
        // A line goes only if at least two items and 60% of them are known terms: two of three is
        // enough, two of four is not. A line that also occurs in the heard text stays, since the
        // speaker dictated that list.
        const bool echoed = items.size() >= 2 && listed >= 2
            && static_cast<double>(listed) >= 0.6 * static_cast<double>(items.size())
            && rawLower.find(Text::lowercased(trimmedOf(line, " "))) == std::string::npos;
        if (echoed)
            continue;
        if (!first)
            kept += "\n";
        kept += line;
        first = false;
    }
    return std::string(Text::trimmed(kept));
}

} // namespace tamblor
