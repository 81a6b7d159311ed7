#pragma once

#include "cleanup/OpenRouterModel.h"
#include "notes/Inbox.h"
#include "settings/DictationHistory.h"
#include "support/Executor.h"
#include "update/UpdateService.h"

#include <memory>
#include <vector>

namespace tamblor {

class PanelModel;
class Scheduler;

namespace PanelPreview {

// An executor that refuses every job: each request of the preview's notes client ends at once as
// cancelled, so no picture can ever make a network request.
class RefusingExecutor final : public Executor {
public:
    explicit RefusingExecutor(Scheduler& scheduler);
    void execute(std::function<void()> fn) override;
};

// The stores the preview pages read, in memory only: the user's history, inbox, dictionary and
// keyring are never read or written. The history store points at a path no file can have and is
// in preview mode; the inbox has no file.
class PreviewStores {
public:
    explicit PreviewStores(Scheduler& scheduler);
    PreviewStores(const PreviewStores&) = delete;
    PreviewStores& operator=(const PreviewStores&) = delete;

    DictationHistory& history() { return m_history; }
    Inbox& inbox() { return m_inbox; }
    Executor& executor() { return m_executor; }

private:
    RefusingExecutor m_executor;
    DictationHistory m_history;
    Inbox m_inbox;
};

// A new panel model in the demonstration state (a user in the middle of a week of use), with
// matching contents put into the stores' history and inbox. models is the OpenRouter catalogue
// (possibly empty); website gives an up-to-date program with everything installed and the notes
// model configured with a placeholder key. The updates are those of `updates` (the build's own in
// the pictures): without an update service nothing is offered.
std::unique_ptr<PanelModel> sample(Scheduler& scheduler,
    const std::vector<OpenRouterModel>& models,
    PreviewStores& stores,
    bool website,
    const UpdateService& updates = UpdateService::builtIn());

} // namespace PanelPreview
} // namespace tamblor
