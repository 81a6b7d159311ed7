#pragma once

#include "support/Scheduler.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace tamblor {

class PillPresenter;

// Problems with the program's own files ("History couldn't be saved"), told on the pill as an
// error for 3.0 s once it is at rest: at once when nothing is on it and dictation is idle, else
// after the recording or the jobs under way and whatever message they show, which it never covers.
// Problems that wait show one after another (the same text once). Nothing while the pill is off.
// Main thread only; owned by the dictation controller, whose state it is told of.
class StoreProblems final {
public:
    struct Sources {
        Scheduler& scheduler;
        PillPresenter& pill;
        // Whether dictation is idle (no recording, no job).
        std::function<bool()> idle;
        // Whether the pill is shown at all (the setting).
        std::function<bool()> pillOn;
    };

    explicit StoreProblems(Sources sources);
    ~StoreProblems();
    StoreProblems(const StoreProblems&) = delete;
    StoreProblems& operator=(const StoreProblems&) = delete;

    void show(std::string text);
    // Dictation's state changed: it may have come to rest.
    void stateChanged() { whenAtRest(); }

private:
    bool atRest() const;
    // Called on every change of the pill and of the state: the check itself waits for the next
    // turn, when whatever changed them has finished (a job that ends goes idle first, then shows
    // its message).
    void whenAtRest();

    Sources m_sources;
    std::deque<std::string> m_waiting;
    std::optional<Scheduler::TimerId> m_check;
    int m_pillObserver = 0;
};

} // namespace tamblor
