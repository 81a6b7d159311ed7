#pragma once

#include "app/FilePanels.h"

namespace tamblor {

class Scheduler;

// File panels as Qt file dialogs (and the application chooser as a list dialog), opened with open() (no nested event
// loop).
class QtFilePanels final : public FilePanels {
public:
    explicit QtFilePanels(Scheduler& scheduler);

    Task<std::optional<std::filesystem::path>> save(SavePanel panel, CancellationToken token) override;
    Task<std::optional<std::filesystem::path>> open(OpenPanel panel, CancellationToken token) override;
    Task<std::optional<DesktopEntry>> chooseApp(AppPanel panel, CancellationToken token) override;

private:
    Scheduler& m_scheduler;
};

} // namespace tamblor
