/*
 * Runs a typed note through several note actions and prints the results one after another for
 * comparison. The first part sends the same note through four trials; the second makes a business
 * version afresh and feeds it to two refinements, so these depend on that request succeeding.
 * Requests go out one at a time, which keeps the printed time of each trial its own.
 */
#include "cli/CliRun.h"

#include "notes/NoteAI.h"
#include "notes/NoteAction.h"
#include "support/Scheduler.h"

#include <fmt/format.h>

namespace tamblor::CLI {

namespace {

// An unknown key falls back to the first built-in action, so the list must not be empty.
const NoteAction& builtIn(std::string_view key)
{
    for (const auto& action : NoteAction::builtIn()) {
        if (action.key == key)
            return action;
    }
    return NoteAction::builtIn().front();
}

// The prompt refers to <text> and <note>, so the input must carry the same tags; noteDemo builds
// it that way.
NoteAction refineAction(std::string_view instruction)
{
    return NoteAction{"refine", "Refine",
        "A revised version of the text in <text>, changed as the person asks: " + std::string(instruction)
            + "\nKeep everything else as it is. The <note> is their original spoken note, for reference only: "
              "don't add anything that is in neither. Reply with only the revised text.",
        std::nullopt};
}

} // namespace

// --note-demo: the note actions on a typed note, each output with its model, time and cost.
// Nothing is stored. Ends with 1 when any request failed.
Task<int> noteDemo(std::shared_ptr<RunContext> context, std::string note)
{
    RunContext& run = *context;
    Scheduler& scheduler = run.services.scheduler;
    const NoteAI ai(run.config.notes, run.env, run.config.cleanup.spelling, run.services.apiHosts, run.services.pool);

    struct Trial {
        NoteAction action;
        bool wantTitle;
    };
    // The first trial is the configured default action, or "structured" when that isn't found, and
    // is the only one that asks for a title.
    const std::vector<Trial> trials = {
        {NoteAction::find(run.config.notes.defaultAction, {}).value_or(builtIn("structured")), true},
        {builtIn("business"), false},
        {builtIn("todo"), false},
        {NoteAction::extract("Dates & deadlines"), false},
    };
    int status = 0;
    for (const auto& trial : trials) {
        const auto start = scheduler.now();
        try {
            const NoteAI::Result result = co_await ai.run(trial.action, note, "en", trial.wantTitle, true);
            run.print(fmt::format("\n===== {} ({}, {:.1f}s, ${:.6f}){}\n{}", trial.action.label, result.model,
                scheduler.secondsSince(start), result.cost.value_or(0),
                result.title ? "\nTITLE: " + *result.title : std::string(), result.text));
        } catch (const Cancelled&) {
            // Cancellation ends the whole demonstration instead of being counted as one failed
            // trial, after which the loop would go on.
            throw;
        } catch (const std::exception& error) {
            run.print("\n===== " + trial.action.label + " FAILED: " + error.what());
            status = 1;
        }
    }

    std::string business;
    try {
        // The trials keep no output, so the business text is requested again here. Without it
        // there is nothing to refine, and the run ends with 1.
        business = (co_await ai.run(builtIn("business"), note, "en", false, true)).text;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return 1;
    }
    for (const std::string_view instruction : {"Shorter", "Add a friendly closing line"}) {
        const std::string input = "<text>\n" + business + "\n</text>\n\n<note>\n" + note + "\n</note>";
        try {
            const NoteAI::Result result = co_await ai.run(refineAction(instruction), input, "en", false, false);
            run.print(
                fmt::format("\n===== Business · {} (${:.6f})\n{}", instruction, result.cost.value_or(0), result.text));
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            status = 1;
        }
    }
    co_return status;
}

} // namespace tamblor::CLI
