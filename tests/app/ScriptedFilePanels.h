#pragma once

#include "app/FilePanels.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

namespace tamblor {
class Scheduler;
}

namespace tamblor::testing {

// File panels answered by the test: every panel shown is recorded and answered at once with the
// next scripted answer (none, as if cancelled, when the script is empty).
class ScriptedFilePanels final : public FilePanels {
public:
    explicit ScriptedFilePanels(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }

    Task<std::optional<std::filesystem::path>> save(SavePanel panel, CancellationToken token) override;
    Task<std::optional<std::filesystem::path>> open(OpenPanel panel, CancellationToken token) override;

    void script(std::vector<std::optional<std::filesystem::path>> answers);

    // Every panel shown so far, in order.
    std::vector<std::variant<SavePanel, OpenPanel>> shown;

private:
    std::optional<std::filesystem::path> next();

    Scheduler& m_scheduler;
    std::deque<std::optional<std::filesystem::path>> m_script;
};

} // namespace tamblor::testing
