/*
 * Runs one language-model step on typed text and prints the answer with the time it took. The
 * entry coroutine takes the options out of the shared argument list, copies the run's cleaner,
 * sets the languages on the copy and passes it on with the start time. The chosen step adjusts its
 * copy further, awaits the model and returns the exit status: 0 when done, 1 when an edit or draft
 * failed, 2 when the text is missing. The options must come out before the text is read, because
 * the text is found by position.
 */
#include "cli/CliRun.h"
#include "cli/ModeWords.h"

#include "cleanup/EditKind.h"
#include "dictation/DraftByVoice.h"
#include "support/Scheduler.h"
#include "text/OutputLanguage.h"
#include "text/ScratchCommand.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamblor::CLI {

namespace {

constexpr std::string_view polishInstruction
    = "Make this read the way a native speaker would write it: fix every grammar, spelling, punctuation and "
      "word-choice mistake, and reword only the phrases that sound unnatural or non-native. Keep my tone, style, "
      "meaning, formatting and roughly the same length; don't make it more formal or add anything. Keep it in the "
      "language it's written in; never translate it. If it already reads naturally, return it unchanged.";

// The parameters are taken by value, so the coroutine's frame owns them while it is suspended. An
// exception from the cleaner is not caught here and reaches the awaiting caller.
Task<int> cleanText(std::shared_ptr<RunContext> context, LLMCleaner trial, std::string text, Scheduler::TimePoint start)
{
    RunContext& run = *context;
    trial.scratchPhrases = run.config.output.scratchCommands;
    // Reads the phrases set on the line before, so the two lines can't be swapped.
    trial.forceModel = ScratchCommand::occursMidway(text, trial.scratchPhrases);
    const LLMCleaner::Result result = co_await trial.clean(text);
    std::string part;
    // Without a target language the line says nothing about translation. With one, it names the
    // target or says plainly that the text was not translated.
    if (OutputLanguage::target(trial.config.outputLanguage, trial.language)) {
        const auto target = *OutputLanguage::target(trial.config.outputLanguage, trial.language);
        part = result.translated ? ", into " + target.name : std::string(", NOT translated");
    }
    // A problem is only added to the printed line; the status stays 0, since there is still a text
    // to show.
    if (result.problem)
        part += ", pill: " + *result.problem + " · typed as heard";
    run.print(fmt::format("Cleaned via {} ({:.2f}s{}):\n{}", trial.summary(),
        run.services.scheduler.secondsSince(start), part, result.text));
    co_return 0;
}

Task<int> editText(std::shared_ptr<RunContext> context,
    LLMCleaner trial,
    std::string selection,
    std::string instruction,
    Scheduler::TimePoint start)
{
    RunContext& run = *context;
    LLMCleaner editor = trial;
    editor.config = LLMCleaner::editSettings(trial.config, trial.env);
    // The dictation settings are undone on the copy. The language becomes "en" whatever --language
    // gave.
    editor.midSentence = false;
    editor.scratchPhrases.clear();
    editor.forceModel = false;
    editor.language = "en";
    const std::optional<FrontApp> app
        = run.appName ? std::optional<FrontApp>(FrontApp{*run.appName, *run.appName, *run.appName}) : std::nullopt;
    // Judged from the instruction as typed, before "polish" is swapped for its long wording below.
    const auto kind = EditKind::resolve(instruction, app, editor.config.style);
    run.print("Edit as " + kind.style + " (" + kind.reason + ")");
    editor.config.style = kind.style;
    // Only the bare word counts, in any case: "Polish" is replaced, "polish this" goes to the
    // model as it stands.
    if (Text::lowercased(instruction) == "polish")
        instruction = std::string(polishInstruction);
    try {
        const LLMCleaner::Result result = co_await editor.edit(selection, instruction);
        run.print(fmt::format(
            "Edited via {} ({:.2f}s):\n{}", editor.summary(), run.services.scheduler.secondsSince(start), result.text));
    } catch (const Cancelled&) {
        // Cancelling is passed on, not reported as a failed edit with status 1.
        throw;
    } catch (const std::exception& error) {
        run.print(std::string("Edit failed: ") + error.what());
        co_return 1;
    }
    co_return 0;
}

Task<int>
draftText(std::shared_ptr<RunContext> context, LLMCleaner trial, std::string request, Scheduler::TimePoint start)
{
    RunContext& run = *context;
    LLMCleaner drafter = trial;
    drafter.config = LLMCleaner::editSettings(trial.config, trial.env);
    // Unlike an edit, a draft also drops the kept phrases, and it leaves the language from
    // --language in place.
    drafter.keepPhrases.clear();
    drafter.midSentence = false;
    drafter.scratchPhrases.clear();
    drafter.forceModel = false;
    // Only a notice: the draft is still made.
    if (DraftByVoice::looksLikeEdit(request))
        run.print("(With nothing selected this would say \"Select text to edit first\")");
    const std::optional<FrontApp> app
        = run.appName ? std::optional<FrontApp>(FrontApp{*run.appName, *run.appName, *run.appName}) : std::nullopt;
    const auto kind = EditKind::resolve(request, app, drafter.config.style);
    drafter.config.style = kind.style;
    try {
        const LLMCleaner::Result result = co_await drafter.draft(request);
        run.print(fmt::format("Draft as {} via {} ({:.2f}s) · {}:\n{}", kind.style, drafter.summary(),
            run.services.scheduler.secondsSince(start), DraftByVoice::summary(result.text, "Written"), result.text));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        run.print(std::string("Draft failed: ") + error.what());
        co_return 1;
    }
    co_return 0;
}

} // namespace

// --clean, --edit and --draft: the language-model steps on typed text. The argument counts were
// checked before --language and --to came out; what is left must still hold a text.
Task<int> cleanTrial(std::shared_ptr<RunContext> context)
{
    RunContext& run = *context;
    const std::string word = run.arguments[1];
    // Both options leave the list here, so the positions below count what remains: the mode word
    // at 1, the selection at 2, the instruction from 3 on.
    const auto language = takeOption(run.arguments, "--language");
    const auto to = takeOption(run.arguments, "--to");
    const auto start = run.services.scheduler.now();

    // A copy, so the settings of this trial don't reach the run's own cleaner.
    LLMCleaner trial = *run.cleaner;
    trial.language = language.value_or("en");
    trial.config.outputLanguage = to.value_or(run.config.cleanup.outputLanguage);

    if (word == "--edit") {
        if (run.arguments.size() < 3) {
            run.printMistake(ModeWords::Usage::edit);
            co_return 2;
        }
        co_return co_await editText(context, trial, run.arguments[2], joined(run.arguments, 3), start);
    }
    // Options alone are no text: nothing goes to a provider.
    const std::string text = joined(run.arguments, 2);
    if (text.empty()) {
        run.printMistake(ModeWords::Usage::clean);
        co_return 2;
    }
    if (word == "--draft")
        co_return co_await draftText(context, trial, text, start);
    co_return co_await cleanText(context, trial, text, start);
}

} // namespace tamblor::CLI
