#pragma once

#include "app/FilePanels.h"
#include "support/SharedOutcome.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

namespace tamblor {
class Scheduler;
}

namespace tamblor::testing {

// File panels answered by the test: every file panel shown is recorded and answered at once with
// the next scripted answer (none, as if cancelled, when the script is empty); the application
// chooser waits for the test's `answerChooser`, so that a test can look at what happens meanwhile.
class ScriptedFilePanels final : public FilePanels {
public:
    explicit ScriptedFilePanels(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }

    Task<std::optional<std::filesystem::path>> save(SavePanel panel, CancellationToken token) override;
    Task<std::optional<std::filesystem::path>> open(OpenPanel panel, CancellationToken token) override;

    Task<std::optional<DesktopEntry>> chooseApp(AppPanel panel, CancellationToken token) override;

    void script(std::vector<std::optional<std::filesystem::path>> answers);
    // The answers of the application chooser, by desktop-file id: an id the panel doesn't list, or
    // none, is a cancel. Until the test calls `answerChooser`, the chooser stays open.
    void scriptChooser(std::vector<std::optional<std::string>> ids) { m_chooserScript.assign(ids.begin(), ids.end()); }
    // Answers the chooser that is open with the next scripted id.
    void answerChooser();
    bool chooserOpen() const { return m_openChooser && !m_openChooser->outcome.isDone(); }

    // Every panel shown so far, in order.
    std::vector<std::variant<SavePanel, OpenPanel, AppPanel>> shown;

private:
    std::optional<std::filesystem::path> next();

    Scheduler& m_scheduler;
    std::deque<std::optional<std::filesystem::path>> m_script;
    std::deque<std::optional<std::string>> m_chooserScript;
    struct OpenChooser {
        AppPanel panel;
        SharedOutcome<std::optional<DesktopEntry>> outcome;
    };
    std::optional<OpenChooser> m_openChooser;
};

} // namespace tamblor::testing
