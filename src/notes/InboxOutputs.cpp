// The inbox's notes-model jobs: a note's outputs, refined versions and title.
//
// Each job looks its entry up by id again after every request (the user may edit, delete or add
// entries meanwhile) and keeps no reference into the entries across a suspension. Each also holds
// the store's alive flag and touches nothing once the store is gone.
#include "notes/Inbox.h"

#include "settings/Log.h"
#include "support/Error.h"
#include "support/MainThread.h"
#include "support/Scheduler.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamblor {

namespace {

constexpr std::string_view keyName = "OPENROUTER_API_KEY";

} // namespace

// A request's outcome, with its failure turned into a description.
struct Inbox::Reply {
    std::optional<NoteAI::Result> result;
    std::string failure;
    bool cancelled = false;
};

// Turning exceptions into a value lets a job check the alive flag right after its co_await, on
// every outcome. Cancellation is kept apart from failure so that it leaves no error message on the
// entry.
Task<Inbox::Reply> Inbox::ask(Task<NoteAI::Result> request)
{
    Reply reply;
    try {
        reply.result = co_await std::move(request);
    } catch (const Cancelled&) {
        reply.cancelled = true;
    } catch (const Error& error) {
        reply.failure = error.description();
    } catch (const std::exception& error) {
        reply.failure = error.what();
    }
    co_return reply;
}

namespace {

// The pointer leads into entry.outputs, so it must not be used after that list changes or across a
// suspension. It is null when no output has the id.
const NoteOutput* outputWithId(const InboxEntry& entry, const QUuid& id)
{
    const auto found = std::find_if(
        entry.outputs.begin(), entry.outputs.end(), [&id](const NoteOutput& output) { return output.id == id; });
    return found == entry.outputs.end() ? nullptr : &*found;
}

// The instruction as a refined version's label shows it: whole below 19 characters, else its
// first 17 and an ellipsis (never cutting a character in half).
std::string shortInstruction(std::string_view instruction)
{
    const auto characters = Text::graphemes(instruction);
    // Eighteen characters stay whole; nineteen become seventeen and the ellipsis, so a shortened
    // label is never longer than the longest whole one.
    if (characters.size() < 19)
        return std::string(instruction);
    std::string shortened;
    for (std::size_t i = 0; i < 17; ++i)
        shortened += characters[i];
    return shortened + "\u2026";
}

std::string costText(const std::optional<double>& cost)
{
    // A cost of 0.00123 gives ", $0.001230"; an unknown cost adds nothing to the log line.
    return cost ? fmt::format(", ${:.6f}", *cost) : std::string();
}

} // namespace

// Also covers a missing ai. The jobs below use ai without a null check of their own, so each must
// pass this test first.
bool Inbox::hasKey() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return ai && ai->env.key(keyName).has_value();
}

// The m_working entry is the caption and also the lock: generate, refine and updateOutputs refuse
// an entry that has one. While the store lives, each way out after this call must therefore reach
// endJob, or the entry stays blocked.
void Inbox::startJob(const QUuid& id, std::string caption)
{
    changing();
    m_working[id] = std::move(caption);
    m_errors.erase(id);
}

void Inbox::endJob(const QUuid& id)
{
    changing();
    m_working.erase(id);
}

void Inbox::setError(const QUuid& id, std::string message)
{
    changing();
    m_errors[id] = std::move(message);
}

// On failure, cancellation or an entry deleted meanwhile this ends the job and returns null, so
// the caller just returns; only a failure leaves an error. When it returns an entry the job is
// still running, and the caller must call endJob itself.
InboxEntry*
Inbox::afterRequest(const QUuid& id, const Reply& reply, const std::string& errorPrefix, const std::string& logPrefix)
{
    if (!reply.result && !reply.cancelled) {
        setError(id, errorPrefix + reply.failure);
        Log::error(logPrefix + reply.failure);
    }
    InboxEntry* entry = reply.result ? find(id) : nullptr;
    if (!entry)
        endJob(id);
    return entry;
}

void Inbox::spend(const std::optional<double>& cost)
{
    if (cost && recordSpend)
        recordSpend(*cost);
}

void Inbox::startFirstOutput(const QUuid& id, const std::string& key)
{
    // A key that matches no action gives the note a title and no output. The detached job outlives
    // this call, which is why generate and makeTitle take their arguments by value.
    if (const auto action = NoteAction::find(key, notesSettings.customActions))
        generate(id, *action, true).detach();
    else
        makeTitle(id).detach();
}

void Inbox::makeNote(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    InboxEntry* entry = find(id);
    if (!entry || entry->kind == InboxEntry::Kind::note)
        return;
    changing();
    entry->kind = InboxEntry::Kind::note;
    entry->pinned = true;
    // Saved before the request starts, so the entry stays a note even if the output fails.
    save();
    Log::info("Caught dictation turned into a note");
    startFirstOutput(id, notesSettings.defaultAction);
}

// Appends a new output to the entry and may set its title. With wantTitle an existing title is
// replaced; without it a title is asked for only when there is none.
Task<void> Inbox::generate(QUuid id, NoteAction action, bool wantTitle)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const InboxEntry* entry = find(id);
    if (!entry || m_working.contains(id))
        co_return;
    if (!hasKey()) {
        setError(id, "Add your OpenRouter key in Settings to create outputs.");
        co_return;
    }
    // Nothing suspends between the m_working test above and this call, so two jobs on the main
    // thread can't both get past the test for one entry.
    startJob(id, action.label);
    const auto started = m_scheduler.now();
    const std::string sentText = entry->text;
    // Compared with the title after the request. If it was empty and the user typed one meanwhile,
    // the two differ and the typed title wins.
    const std::optional<std::string> titleAtStart = entry->title;
    const bool askTitle = wantTitle || !entry->title;
    const auto alive = m_alive;
    const Reply reply = co_await ask(ai->run(action, sentText, entry->language, askTitle, true, m_cancel.token()));
    // Must come before afterRequest, which already uses the store's members.
    if (!*alive)
        co_return;
    InboxEntry* current = afterRequest(
        id, reply, "Couldn't create " + action.label + ": ", fmt::format("Note output \"{}\" failed: ", action.label));
    if (!current)
        co_return;
    const NoteAI::Result& result = *reply.result;
    changing();
    current->outputs.push_back(NoteOutput{QUuid::createUuid(), action.key, action.label, result.text,
        m_scheduler.wallNow(), result.model, std::nullopt, std::nullopt});
    // A title the user gave while the request ran stays.
    if (result.title && (wantTitle || !current->title) && current->title == titleAtStart)
        current->title = result.title;
    // Text added while the request ran is not in the new output.
    if (current->text != sentText)
        current->outputsOutdated = true;
    spend(result.cost);
    save();
    Log::info(fmt::format("Note output \"{}\" via {} in {:.2f}s{}", action.label, result.model,
        m_scheduler.secondsSince(started), costText(result.cost)));
    endJob(id);
}

// Adds a changed version of an output next to it; the source output itself keeps its text.
Task<void> Inbox::refine(QUuid id, QUuid outputID, std::string instruction)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const std::string trimmed(Text::trimmed(instruction));
    if (trimmed.empty())
        co_return;
    const InboxEntry* entry = find(id);
    if (!entry)
        co_return;
    const NoteOutput* source = outputWithId(*entry, outputID);
    if (!source || m_working.contains(id))
        co_return;
    if (!hasKey()) {
        setError(id, "Add your OpenRouter key in Settings to refine outputs.");
        co_return;
    }
    startJob(id, "Refining");
    const auto started = m_scheduler.now();
    const NoteAction refineAction{"refine", "Refine",
        "A revised version of the text in <text>, changed as the person asks: " + trimmed
            + "\nKeep everything else as it is. The <note> is their original spoken note, for reference only: don't "
              "add anything that is in neither. Reply with only the revised text.",
        std::nullopt};
    const std::string userText = "<text>\n" + source->text + "\n</text>\n\n<note>\n" + entry->text + "\n</note>";
    // A full copy, because source points into the entry's outputs and may dangle after the
    // request. The user can even delete the output meanwhile, and the new version is still added.
    const NoteOutput sourceAtStart = *source;
    const auto alive = m_alive;
    // No title is asked for, and the text is sent unwrapped because userText already carries its
    // own <text> and <note> tags.
    const Reply reply = co_await ask(ai->run(refineAction, userText, entry->language, false, false, m_cancel.token()));
    if (!*alive)
        co_return;
    InboxEntry* current = afterRequest(id, reply, "Couldn't refine: ", "Refine failed: ");
    if (!current)
        co_return;
    const NoteAI::Result& result = *reply.result;
    // A version of a version still names the first original as its parent: refining A gives B with
    // parent A, and refining B gives C with parent A too. The parent links thus stay one level
    // deep.
    const QUuid rootID = sourceAtStart.parentID.value_or(sourceAtStart.id);
    // The label starts from the original's, so instructions don't pile up: refining "Summary ·
    // shorter" with "formal" gives "Summary · formal". If the original was deleted, the version's
    // own label is the base.
    std::string baseLabel = sourceAtStart.label;
    if (sourceAtStart.parentID) {
        if (const NoteOutput* original = outputWithId(*current, *sourceAtStart.parentID))
            baseLabel = original->label;
    }
    NoteOutput refined{QUuid::createUuid(), "refine", baseLabel + " \u00B7 " + shortInstruction(trimmed), result.text,
        m_scheduler.wallNow(), result.model, rootID, trimmed};
    // After the source or the last version of the same original, so versions follow their original.
    auto& outputs = current->outputs;
    // Searched from the back. With outputs A, A1, B, where A1 is a version of A, refining A finds
    // A1, and base() is the place just after it: A, A1, new, B. With no match left, the version
    // goes to the end.
    auto at = std::find_if(outputs.rbegin(), outputs.rend(),
        [&](const NoteOutput& output) { return output.id == sourceAtStart.id || output.parentID == rootID; });
    changing();
    outputs.insert(at == outputs.rend() ? outputs.end() : at.base(), std::move(refined));
    spend(result.cost);
    save();
    Log::info(fmt::format("Output refined via {} in {:.2f}s", result.model, m_scheduler.secondsSince(started)));
    endJob(id);
}

// Makes the outputs again one after another, each in its own request. A failed one keeps its old
// text and is counted, and the loop goes on.
Task<void> Inbox::updateOutputs(QUuid id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const InboxEntry* entry = find(id);
    if (!entry || m_working.contains(id))
        co_return;
    if (!hasKey()) {
        setError(id, "Add your OpenRouter key in Settings to update outputs.");
        co_return;
    }
    startJob(id, "Updating outputs");
    // All requests use the text as it was at the start, so the new outputs agree with each other
    // even if the user edits the note in between.
    const std::string text = entry->text;
    const std::string language = entry->language;
    // The loop runs over a copy because the entry's own list can change during each request, which
    // would break iteration over it.
    const std::vector<NoteOutput> snapshot = entry->outputs;
    const auto alive = m_alive;
    int failures = 0;
    for (const NoteOutput& output : snapshot) {
        if (output.parentID)
            continue; // refined versions keep their text
        const auto action = NoteAction::find(output.actionKey, notesSettings.customActions);
        if (!action)
            continue; // its action is gone (a deleted custom action): it keeps its text
        const InboxEntry* latest = find(id);
        // Deleted meanwhile: a request would cost money for a result that is certain to be dropped.
        if (!latest)
            break;
        if (!outputWithId(*latest, output.id))
            continue;
        const Reply reply = co_await ask(ai->run(*action, text, language, false, true, m_cancel.token()));
        if (!*alive)
            co_return;
        // Cancelling stops the remaining requests too. It leaves outputsOutdated as it was, so a
        // half-done update doesn't count as complete.
        if (reply.cancelled) {
            endJob(id);
            co_return;
        }
        if (!reply.result) {
            ++failures;
            Log::error(fmt::format("Updating output \"{}\" failed: {}", output.label, reply.failure));
            continue;
        }
        InboxEntry* current = find(id);
        if (!current)
            continue;
        // Looked up again after the request. The output is then changed in place, keeping its id,
        // label and position, so refined versions still find their original.
        const auto target = std::find_if(current->outputs.begin(), current->outputs.end(),
            [&output](const NoteOutput& candidate) { return candidate.id == output.id; });
        if (target == current->outputs.end())
            continue;
        changing();
        target->text = reply.result->text;
        target->date = m_scheduler.wallNow();
        target->model = reply.result->model;
        spend(reply.result->cost);
    }
    if (InboxEntry* current = find(id)) {
        changing();
        // Text added while the outputs were made is not in them.
        current->outputsOutdated = failures > 0 || current->text != text;
        save();
    }
    if (failures > 0)
        setError(id, fmt::format("{} output{} couldn't be updated. Try again.", failures, failures == 1 ? "" : "s"));
    Log::info(fmt::format("Note outputs updated ({} failed)", failures));
    endJob(id);
}

// Works without m_working, so it can run beside another job on the entry. A failure shows no error
// and leaves the title as it was.
Task<void> Inbox::makeTitle(QUuid id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const InboxEntry* entry = find(id);
    if (!entry || !hasKey())
        co_return;
    const std::optional<std::string> titleAtStart = entry->title;
    const auto alive = m_alive;
    const Reply reply
        = co_await ask(ai->run(NoteAction::titleAction(), entry->text, entry->language, true, true, m_cancel.token()));
    if (!*alive || !reply.result)
        co_return;
    InboxEntry* current = find(id);
    // A title the user gave while the request ran stays.
    if (!current || current->title != titleAtStart)
        co_return;
    changing();
    // A title is present here: for the title action, request throws when the reply has none.
    current->title = reply.result->title;
    spend(reply.result->cost);
    save();
}

} // namespace tamblor
