#pragma once

#include "cleanup/ApiHosts.h"
#include "notes/ChatStandin.h"
#include "notes/Inbox.h"
#include "notes/InboxTestSupport.h"
#include "panel/FakePanelActions.h"
#include "panel/PanelModel.h"
#include "panel/ViewTestSupport.h"
#include "settings/TestHome.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <QAbstractButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tamblor::test {

// The notes views over a real inbox (inbox.json in a temporary settings folder), the panel model,
// a recording stand-in for the application and a virtual clock. Posted work (the model's and the
// inbox's change notices) runs in turn().
class NotesViewFixture : public ::testing::Test {
protected:
    using Kind = InboxEntry::Kind;

    void SetUp() override
    {
        ensureViewApplication();
        testing::TestHome::get().reset();
        scheduler.setWallNow(now);
        makeInbox("Europe/Berlin", "en_US");
        model.setActions(&actions);
    }

    void TearDown() override { Inbox::install(nullptr); }

    void makeInbox(const std::string& zone, const std::string& locale)
    {
        inbox.reset();
        inbox = std::make_unique<Inbox>(scheduler,
            Inbox::Setup{
                testing::TestHome::get().config / "inbox.json", Calendar(zone, Calendar::Weekday::Monday), locale});
        Inbox::install(inbox.get());
    }

    // Gives the inbox a notes-model client on the stand-in, with or without a key.
    void connectNotesModel(bool withKey = true)
    {
        ApiHosts hosts;
        hosts.openRouter = standin.baseUrl();
        Env env = withKey ? Env{{{"OPENROUTER_API_KEY", "sk-or-v1-testkey0123456789"}}} : Env{};
        inbox->ai = NoteAI(inbox->notesSettings, std::move(env), "american", hosts, pool);
    }

    // Runs the change notices of this turn of the main loop.
    void turn()
    {
        scheduler.runPending();
        settle();
    }

    QUuid add(InboxEntry entry)
    {
        std::vector<InboxEntry> entries = inbox->entries();
        entries.insert(entries.begin(), entry);
        inbox->setEntries(std::move(entries));
        return entry.id;
    }

    static InboxEntry note(std::string text, Inbox::WallTime date, std::optional<std::string> title = std::nullopt)
    {
        InboxEntry entry = testing::makeEntry(Kind::note, std::move(text), date, true);
        entry.title = std::move(title);
        entry.app = "Mail";
        return entry;
    }

    static InboxEntry caught(std::string text, std::string app, Inbox::WallTime date, bool pinned = false)
    {
        InboxEntry entry = testing::makeEntry(Kind::caught, std::move(text), date, pinned);
        entry.app = std::move(app);
        return entry;
    }

    template <class T = QWidget>
    static T* find(const QWidget& root, const char* name)
    {
        T* found = root.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Visible to a person: the widget and every parent up to `root` are shown.
    static bool shows(const QWidget* widget, const QWidget& root) { return widget && widget->isVisibleTo(&root); }

    const Inbox::WallTime now = testing::at("2025-03-14T12:00:00Z");
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 2, "notes-view-test"};
    ChatStandin standin;
    std::unique_ptr<Inbox> inbox;
    PanelModel model{scheduler};
    FakePanelActions actions;
};

} // namespace tamblor::test
