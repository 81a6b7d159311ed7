#pragma once

#include "support/Scheduler.h"

#include <functional>
#include <optional>
#include <string>

namespace tamblor {

// Tells the user once when the saved history or the writing statistics stop being written (a full
// disk, usually): the save failures are logged and stand among the panel's warnings, but someone
// who never opens the panel would not learn of them. The first failed save of a store is told;
// later failures of the same store are not, until a save of it writes again (or its file is
// deleted). A dictation saves both stores in one turn of the main loop, so what starts failing in
// one turn is told in one message on the next. Main thread only.
class SaveFailureNotice final {
public:
    // Shows one message ("History and statistics not saved").
    using Tell = std::function<void(const std::string&)>;

    SaveFailureNotice(Scheduler& scheduler, Tell tell);
    ~SaveFailureNotice();
    SaveFailureNotice(const SaveFailureNotice&) = delete;
    SaveFailureNotice& operator=(const SaveFailureNotice&) = delete;

    // After each change of a store: whether its last save failed.
    void historyChanged(bool saveFailed);
    void statisticsChanged(bool saveFailed);

    // The message for the stores that started failing; empty for none.
    static std::string message(bool history, bool statistics);

private:
    struct Store {
        bool failing = false;
        bool untold = false;
    };

    void changed(Store& store, bool saveFailed);
    void tell();

    Scheduler& m_scheduler;
    Tell m_tell;
    Store m_history;
    Store m_statistics;
    std::optional<Scheduler::TimerId> m_telling;
};

} // namespace tamblor
