#pragma once

#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "text/FixLearner.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor {

class DictationController;

// Learning from the user's own corrections: after a dictation was pasted, its field is watched
// for five minutes; whenever the user may have typed, the field is read again and the pasted
// passage compared with what it has become (FixLearner). Each correction of a misheard word
// ("teh" to "the") goes to onFixLearned, which puts it on the user's word list. Main thread only;
// the reads of the other application run on the desktop's background executor.
class FixWatch final : public std::enable_shared_from_this<FixWatch> {
public:
    static constexpr std::size_t maxDictations = 3;
    static constexpr int maxLearned = 3;
    static constexpr Scheduler::Duration watchTime = std::chrono::seconds(300);

    // Whether a word is a correctly spelled word of a language ("en", "de"), an all-capitals word
    // only as the word it spells.
    using WordCheck = std::function<bool(std::string_view word, std::string_view language)>;

    // One watched dictation.
    struct Dictation {
        std::string base; // as pasted, or as it read after the last learned fix
        TextRange range; // where it lies in its field's text now
        std::string language;
        Scheduler::TimePoint started; // the scheduler's monotonic clock
        int learned = 0;
        std::optional<std::string> lastMiss;
    };

    // One watched field and the dictations in it, oldest first.
    struct Field {
        FixLearner::Field field;
        std::string text; // as last read
        std::vector<std::shared_ptr<Dictation>> dictations;
        // Counts the comparisons: a read begun before the last one is not applied.
        std::uint64_t generation = 0;
        bool reading = false;
    };

    static std::shared_ptr<FixWatch> create(std::weak_ptr<DictationController> controller, WordCheck isRealWord);
    ~FixWatch();
    FixWatch(const FixWatch&) = delete;
    FixWatch& operator=(const FixWatch&) = delete;

    // A dictation was pasted: finds it in the focused field 250 ms later (or 600 ms after that)
    // and watches it.
    void watchForFix(std::string text, std::string language);
    // Reads every watched field now (a new recording is about to change the text).
    void checkForFixes();
    // Reads them 1.2 s from now: the user is typing.
    void scheduleFixCheck();
    bool watches() const { return !m_fields.empty(); }

    // Compares a field's new text with the watched dictations in it and learns their corrections.
    void apply(const std::string& text, Field& field);

    const std::vector<std::shared_ptr<Field>>& fields() const { return m_fields; }
    // Starts watching a dictation found at `range` of a field whose whole text is `text`.
    void watch(FixLearner::Field field, const std::string& text, TextRange range, std::string language);

private:
    FixWatch(std::weak_ptr<DictationController> controller, Scheduler& scheduler, WordCheck isRealWord);

    void found(std::optional<FixLearner::Inserted> inserted, std::string language);
    void readDone(const std::shared_ptr<Field>& field, std::uint64_t generation, std::optional<std::string> text);
    void drop(const std::shared_ptr<Dictation>& dictation, Field& field, std::optional<std::string> why);
    std::optional<std::pair<std::shared_ptr<Dictation>, std::shared_ptr<Field>>> oldestDictation() const;
    void scheduleFixExpiry();
    void expire();
    std::size_t dictationCount() const;
    std::shared_ptr<Field> owning(const Field& field) const;
    void showLearned(const std::vector<FixLearner::Fix>& fixes);
    void replaceWork(std::optional<Scheduler::TimerId>& slot, Scheduler::Duration after, void (FixWatch::*work)());
    void cancelWork(std::optional<Scheduler::TimerId>& slot);

    std::weak_ptr<DictationController> m_controller;
    Scheduler& m_scheduler;
    WordCheck m_isRealWord;
    std::vector<std::shared_ptr<Field>> m_fields;
    std::optional<Scheduler::TimerId> m_checkWork;
    std::optional<Scheduler::TimerId> m_expiryWork;
    // Ends the look-ups and reads still running when the watch goes away.
    CancellationSource m_cancel;
};

} // namespace tamblor
