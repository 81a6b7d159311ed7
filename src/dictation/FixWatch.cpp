/*
 * Follows pasted dictations in other applications' text fields and learns the words the user
 * corrects there. watchForFix starts a detached look-up that leads through found to watch, which
 * puts the dictation on a field's list. Later checks read the fields on the background executor
 * and come back through readDone to apply, where ranges are moved and passages compared. The main
 * thread alone changes the lists; the coroutines hold the watch weakly and lock it only once their
 * waiting is over. One timer waits for a pause in typing, the other for the oldest dictation to
 * expire, and both stop when no field is left.
 */
#include "dictation/FixWatch.h"

#include "dictation/DictationController.h"
#include "pill/PillPresenter.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/Text.h"
#include "text/TextDesktop.h"
#include "text/WebText.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

// The delays add up: the first search starts after 250 ms, the second 600 ms after the first has
// failed, so about 850 ms after the paste plus the time the first search took.
constexpr std::array<Scheduler::Duration, 2> lookUpDelays{250ms, 600ms};
constexpr auto checkDelay = 1200ms;
constexpr auto expiryLastLook = 1s;
// One second under watchTime, so that one pass also ends watches that are almost due. If one
// dictation started at 0 s and another at 1.5 s, the pass at about 301 s finds the second 299.5 s
// old and drops both.
constexpr auto expiryTolerance = 299s;
// Keeps the timer from being set to zero or a negative delay when the oldest dictation is already
// overdue.
constexpr auto minimumExpiryDelay = 1s;
constexpr double noticeSeconds = 2.5;

// The part of a text at a UTF-16 range (clamped to the text).
std::string part(std::u16string_view units, TextRange range)
{
    // The end is clamped against the clamped start, so the length can't become negative. In a text
    // of 10 units, a range from 8 to 13 gives the last two units, and one from 12 to 15 gives an
    // empty string.
    const auto start = std::clamp<std::int64_t>(range.location, 0, static_cast<std::int64_t>(units.size()));
    const auto end = std::clamp<std::int64_t>(range.end(), start, static_cast<std::int64_t>(units.size()));
    return Text::toUtf8(units.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// Detached: holds the watch weakly and everything else by value.
Task<void> lookUp(std::weak_ptr<FixWatch> weak,
    TextDesktop desktop,
    std::string text,
    std::string language,
    CancellationToken token,
    void (*found)(FixWatch&, std::optional<FixLearner::Inserted>, std::string))
{
    std::optional<FixLearner::Inserted> inserted;
    for (const Scheduler::Duration delay : lookUpDelays) {
        // A wait that reports false ends the look-up without calling found, so nothing is logged
        // and no watch begins.
        const bool waited = co_await desktop.scheduler->sleep(delay, token);
        if (!waited) {
            co_return;
        }
        // Captures copies, because the search runs on the background executor while the main
        // thread carries on.
        auto find = [desktop, text] { return FixLearner::findInserted(desktop, text); };
        inserted = co_await desktop.background->run(std::move(find), token);
        if (inserted) {
            break;
        }
    }
    // Locked only after the last wait, so a look-up in progress never keeps the watch alive. An
    // empty result is passed on as well: found then logs that the text can't be watched.
    if (const auto self = weak.lock()) {
        found(*self, std::move(inserted), std::move(language));
    }
}

// Reads one field in the background and hands the text back with the generation it was asked
// under. The shared pointer keeps the Field alive until then, even if its last dictation is
// dropped meanwhile.
Task<void> readField(std::weak_ptr<FixWatch> weak,
    TextDesktop desktop,
    std::shared_ptr<FixWatch::Field> field,
    std::uint64_t generation,
    CancellationToken token,
    void (*done)(FixWatch&, const std::shared_ptr<FixWatch::Field>&, std::uint64_t, std::optional<std::string>))
{
    // Copies the element description out of the Field, so the background read doesn't touch an
    // object the main thread may be changing.
    auto read = [desktop, watched = field->field]() -> std::optional<std::string> {
        Accessibility& accessibility = *desktop.accessibility;
        return watched.web ? WebText::text(accessibility, watched.element)
                           : FixLearner::read(accessibility, watched.element);
    };
    std::optional<std::string> text = co_await desktop.background->run(std::move(read), token);
    if (const auto self = weak.lock()) {
        done(*self, field, generation, std::move(text));
    }
}

} // namespace

// Gives null when the controller is already gone, since the scheduler is taken from it. The
// constructor is private, so make_shared can't be used, and the object must be owned by a
// shared_ptr for weak_from_this to work.
std::shared_ptr<FixWatch> FixWatch::create(std::weak_ptr<DictationController> controller, WordCheck isRealWord)
{
    const auto owner = controller.lock();
    if (!owner) {
        return nullptr;
    }
    return std::shared_ptr<FixWatch>(new FixWatch(std::move(controller), owner->scheduler(), std::move(isRealWord)));
}

FixWatch::FixWatch(std::weak_ptr<DictationController> controller, Scheduler& scheduler, WordCheck isRealWord)
    : m_controller(std::move(controller))
    , m_scheduler(scheduler)
    , m_isRealWord(std::move(isRealWord))
{
}

// The weak pointers have expired by now, so a coroutine that resumes after the cancel finds
// nothing to lock. The timers are cancelled through a plain reference: the scheduler must outlive
// the watch.
FixWatch::~FixWatch()
{
    m_cancel.cancel();
    cancelWork(m_checkWork);
    cancelWork(m_expiryWork);
}

// An earlier look-up isn't cancelled by a new one, so two dictations pasted shortly after each
// other are each searched for on their own.
void FixWatch::watchForFix(std::string text, std::string language)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    // The callback captures nothing, as it must to become a plain function pointer. The watch
    // reaches it as an argument, and only after the coroutine has locked it.
    lookUp(weak_from_this(), controller->textDesktop(), std::move(text), std::move(language), m_cancel.token(),
        [](FixWatch& self, std::optional<FixLearner::Inserted> inserted, std::string language) {
            self.found(std::move(inserted), std::move(language));
        })
        .detach();
}

void FixWatch::found(std::optional<FixLearner::Inserted> inserted, std::string language)
{
    if (m_controller.expired()) {
        return;
    }
    if (!inserted) {
        Log::info("Learn from fixes: the app doesn't share the text, not watching");
        return;
    }
    watch(std::move(inserted->field), inserted->text, inserted->range, std::move(language));
}

void FixWatch::watch(FixLearner::Field found, const std::string& text, TextRange range, std::string language)
{
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    Accessibility& accessibility = *controller->textDesktop().accessibility;
    std::shared_ptr<Field> field;
    // Dictations in the same element share one Field, so a single read and a single comparison
    // serve them all.
    for (const auto& watched : m_fields) {
        if (accessibility.isSameElement(watched->field.element, found.element)) {
            field = watched;
            break;
        }
    }
    // The new dictation joins only after the comparison: its range already counts in the new text,
    // while the older ranges still count in the old one and have to be moved first.
    if (field) {
        // Brings the field's text and its dictations up to date first.
        apply(text, *field);
        // That may have ended every watch in it: the field is watched again for this dictation.
        if (std::find(m_fields.begin(), m_fields.end(), field) == m_fields.end()) {
            m_fields.push_back(field);
        }
    } else {
        field = std::make_shared<Field>();
        field->field = std::move(found);
        field->text = text;
        m_fields.push_back(field);
    }
    auto dictation = std::make_shared<Dictation>();
    // The base is cut from the field's own text, not from the dictated string, so the first
    // comparison starts from what the field held.
    dictation->base = part(Text::toUtf16(text), range);
    dictation->range = range;
    dictation->language = std::move(language);
    dictation->started = m_scheduler.now();
    field->dictations.push_back(std::move(dictation));

    // With a limit of three, a fourth dictation pushes out the one that started first, whichever
    // field it is in. The pair returned by oldestDictation owns both objects, so they outlive
    // their removal from the lists.
    while (dictationCount() > maxDictations) {
        const auto oldest = oldestDictation();
        if (!oldest) {
            break;
        }
        drop(oldest->first, *oldest->second, std::nullopt);
    }
    const std::size_t count = dictationCount();
    Log::info(
        fmt::format("Learn from fixes: watching {} dictation{} (five minutes each)", count, count == 1 ? "" : "s"));
    scheduleFixExpiry();
}

void FixWatch::checkForFixes()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    for (const auto& field : m_fields) {
        // One read per field at a time. The flag stays set until readDone clears it.
        if (field->reading) {
            continue;
        }
        field->reading = true;
        readField(weak_from_this(), controller->textDesktop(), field, field->generation, m_cancel.token(),
            [](FixWatch& self, const std::shared_ptr<Field>& read, std::uint64_t generation,
                std::optional<std::string> text) { self.readDone(read, generation, std::move(text)); })
            .detach();
    }
}

void FixWatch::readDone(const std::shared_ptr<Field>& field, std::uint64_t generation, std::optional<std::string> text)
{
    if (m_controller.expired()) {
        return;
    }
    // Cleared before the returns below: the new check requested after an overtaken read would
    // otherwise skip this very field.
    field->reading = false;
    if (std::find(m_fields.begin(), m_fields.end(), field) == m_fields.end()) {
        return;
    }
    // Suppose a read starts at generation 4 and watch() then applies a newer text, making it 5.
    // The late result is older than field->text, and applying it would move the ranges back to a
    // text that no longer exists.
    if (field->generation != generation) {
        // A newer comparison overtook this read: look again.
        scheduleFixCheck();
        return;
    }
    if (text) {
        apply(*text, *field);
        return;
    }
    // Walks a copy, because drop erases from the field's own list.
    for (const auto& dictation : std::vector(field->dictations)) {
        drop(dictation, *field, "the text field is gone");
    }
}

// Each call replaces the pending check, so steady typing keeps pushing it back: calls at 0 s and 1
// s lead to one read at 2.2 s.
void FixWatch::scheduleFixCheck()
{
    replaceWork(m_checkWork, checkDelay, &FixWatch::checkForFixes);
}

void FixWatch::apply(const std::string& text, Field& field)
{
    // Dropping its last dictation takes the field off the list: it lives until the end here.
    const std::shared_ptr<Field> keep = owning(field);
    // Counted even when the text is unchanged, so that a read begun earlier is recognised as
    // overtaken.
    ++field.generation;
    if (text == field.text) {
        return;
    }
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    std::vector<TextRange> ranges;
    for (const auto& dictation : field.dictations) {
        ranges.push_back(dictation->range);
    }
    // Needs the old text and the old ranges together, so it has to run before field.text is
    // replaced. Results come back in the order of the dictations and are matched by index.
    const std::vector<std::optional<TextRange>> moved = FixLearner::relocate(ranges, field.text, text);
    field.text = text;
    // Taken once for the whole pass. Words learned here are reported only after the loop, so they
    // don't change how the remaining dictations are judged.
    const std::set<std::string> protectedSet = FixLearner::protectedWords(controller->dictionary());

    const std::u16string units = Text::toUtf16(text);
    std::vector<FixLearner::Fix> learned;
    // A copy, so that a drop inside the loop can't shift the indexes away from those of the moved
    // ranges.
    const std::vector<std::shared_ptr<Dictation>> dictations = field.dictations;
    for (std::size_t i = 0; i < dictations.size() && i < moved.size(); ++i) {
        const auto& dictation = dictations[i];
        if (!moved[i]) {
            drop(dictation, field, "an edit ran across its edge");
            continue;
        }
        dictation->range = *moved[i];
        const std::string current = part(units, dictation->range);
        // Compares with the base, not with the previous read, so a correction made over several
        // reads is judged as a whole. Words are checked in the language of this dictation.
        const FixLearner::Verdict verdict = FixLearner::detect(dictation->base, current, protectedSet,
            [this, language = dictation->language](std::string_view word) { return m_isRealWord(word, language); });
        switch (verdict.kind) {
        case FixLearner::Verdict::fixes: {
            dictation->lastMiss.reset();
            // The corrected passage becomes the new base; otherwise the next read would find the
            // same fix and learn it again.
            dictation->base = current;
            // A dictation that has learned two words and now shows two more fixes has room for
            // one: the first is taken, the count reaches three and the watch on it ends.
            const auto room = static_cast<std::size_t>(std::max(0, maxLearned - dictation->learned));
            const std::size_t take = std::min(verdict.fixList.size(), room);
            learned.insert(learned.end(), verdict.fixList.begin(), verdict.fixList.begin() + static_cast<long>(take));
            dictation->learned += static_cast<int>(take);
            if (dictation->learned >= maxLearned) {
                drop(dictation, field, "three words learned");
            }
            break;
        }
        case FixLearner::Verdict::unchanged:
            break;
        case FixLearner::Verdict::miss:
            if (dictation->lastMiss != verdict.reason) {
                Log::info("Learn from fixes: a change wasn't learned (" + verdict.reason + ")");
            }
            // The base stays as it was, so the next read gets another chance at the same passage.
            // The reason is remembered to log a repeated miss only once in a row.
            dictation->lastMiss = verdict.reason;
            break;
        }
    }
    if (learned.empty()) {
        return;
    }
    Log::info(
        fmt::format("Learn from fixes: learned {} corrected word{}", learned.size(), learned.size() == 1 ? "" : "s"));
    // Reported after the loop, so that the callback doesn't run while the dictations are being
    // compared.
    for (const FixLearner::Fix& fix : learned) {
        if (controller->onFixLearned) {
            controller->onFixLearned(fix);
        }
    }
    showLearned(learned);
}

void FixWatch::showLearned(const std::vector<FixLearner::Fix>& fixes)
{
    const auto controller = m_controller.lock();
    // The notice is shown only when the controller is idle, so it doesn't replace the pill of a
    // running recording or job. The words are learned either way.
    if (!controller || controller->state() != DictationController::State::idle() || !controller->config().ui.showPill) {
        return;
    }
    std::string message = "Learned ";
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        message += (i == 0 ? "" : " and ") + ("\u201C" + fixes[i].correct + "\u201D");
    }
    controller->pill().show(PillModel::Notice{message, "text.book.closed"});
    controller->pill().scheduleHide(noticeSeconds);
}

void FixWatch::drop(const std::shared_ptr<Dictation>& dictation, Field& field, std::optional<std::string> why)
{
    std::erase(field.dictations, dictation);
    if (why) {
        Log::info("Learn from fixes: stopped watching a dictation (" + *why + ")");
    }
    if (field.dictations.empty()) {
        std::erase_if(m_fields, [&field](const std::shared_ptr<Field>& watched) { return watched.get() == &field; });
    }
    if (m_fields.empty()) {
        cancelWork(m_checkWork);
        cancelWork(m_expiryWork);
    }
}

std::optional<std::pair<std::shared_ptr<FixWatch::Dictation>, std::shared_ptr<FixWatch::Field>>>
FixWatch::oldestDictation() const
{
    std::optional<std::pair<std::shared_ptr<Dictation>, std::shared_ptr<Field>>> oldest;
    for (const auto& field : m_fields) {
        for (const auto& dictation : field->dictations) {
            if (!oldest || dictation->started < oldest->first->started) {
                oldest.emplace(dictation, field);
            }
        }
    }
    return oldest;
}

// One timer serves all dictations by following the oldest: if that one started 100 s ago, it fires
// in 200 s. A last look still pending shares the slot and is cancelled too; the overdue dictation
// then gets a new one after the minimum delay.
void FixWatch::scheduleFixExpiry()
{
    cancelWork(m_expiryWork);
    const auto oldest = oldestDictation();
    if (!oldest) {
        return;
    }
    const Scheduler::Duration left = oldest->first->started + watchTime - m_scheduler.now();
    replaceWork(m_expiryWork, std::max<Scheduler::Duration>(left, minimumExpiryDelay), &FixWatch::expire);
}

// A last look at every field, then, a second later, the end of the watches that are five minutes old.
void FixWatch::expire()
{
    // The reads finish later, so the watches must not end here: the second before the drop leaves
    // them time to deliver a last correction.
    checkForFixes();
    const std::weak_ptr<FixWatch> weak = weak_from_this();
    // Kept in the expiry slot, so that drop, the destructor and a new schedule can cancel the
    // pending end as well.
    m_expiryWork = m_scheduler.schedule(expiryLastLook, [weak] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->m_expiryWork.reset();
        const auto now = self->m_scheduler.now();
        // Both lists are copied, since drop may erase from either; the copies also keep each field
        // alive while it is being used.
        for (const auto& field : std::vector(self->m_fields)) {
            for (const auto& dictation : std::vector(field->dictations)) {
                if (now - dictation->started >= expiryTolerance) {
                    self->drop(dictation, *field, "five minutes passed");
                }
            }
        }
        self->scheduleFixExpiry();
    });
}

// Turns a plain reference back into shared ownership by comparing addresses; null for a field that
// isn't on the list.
std::shared_ptr<FixWatch::Field> FixWatch::owning(const Field& field) const
{
    for (const auto& watched : m_fields) {
        if (watched.get() == &field) {
            return watched;
        }
    }
    return nullptr;
}

std::size_t FixWatch::dictationCount() const
{
    std::size_t count = 0;
    for (const auto& field : m_fields) {
        count += field->dictations.size();
    }
    return count;
}

// The callback keeps a reference to the slot, so the slot must be a member of this object; it is
// touched only once the lock has succeeded. It is emptied before the work runs, because the work
// may put a new timer into it.
void FixWatch::replaceWork(std::optional<Scheduler::TimerId>& slot, Scheduler::Duration after, void (FixWatch::*work)())
{
    cancelWork(slot);
    const std::weak_ptr<FixWatch> weak = weak_from_this();
    slot = m_scheduler.schedule(after, [weak, work, &slot] {
        if (const auto self = weak.lock()) {
            slot.reset();
            ((*self).*work)();
        }
    });
}

void FixWatch::cancelWork(std::optional<Scheduler::TimerId>& slot)
{
    if (slot) {
        m_scheduler.cancelTimer(*slot);
        slot.reset();
    }
}

} // namespace tamblor
