#pragma once

#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/SharedOutcome.h"
#include "support/Task.h"

#include <QDialog>
#include <QPointer>

#include <functional>

namespace tamblor {

// Opens a dialog of its own (no nested event loop: open(), then the answer is awaited) and gives
// what `answer` reads from it as it finishes. The dialog stays on top and is deleted once closed.
// When the token fires first the dialog closes and the wait throws Cancelled; quitting closes
// every window, which may answer the dialog before the token's news arrives, so a cancelled token
// wins over such an answer too. Main thread only.
template <typename Dialog, typename Answer>
Task<Answer>
openDialog(Scheduler& scheduler, Dialog* created, std::function<Answer(Dialog&)> answer, CancellationToken token)
{
    QPointer<Dialog> dialog = created;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    SharedOutcome<Answer> outcome(scheduler);
    QObject::connect(dialog, &QDialog::finished, dialog,
        [outcome, dialog, answer](int) mutable { outcome.succeed(dialog ? answer(*dialog) : Answer{}); });

    Scheduler* loop = &scheduler;
    CancellationRegistration registration = token.onCancel([loop, outcome, dialog]() mutable {
        loop->post([outcome, dialog]() mutable {
            outcome.fail(std::make_exception_ptr(Cancelled()));
            if (dialog)
                dialog->close();
        });
    });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    auto result = co_await outcome.wait();
    token.throwIfCancelled();
    co_return result;
}

} // namespace tamblor
