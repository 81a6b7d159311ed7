#pragma once

#include "notes/Inbox.h"
#include "settings/IsoDate.h"

#include <csignal>
#include <sys/resource.h>

namespace tamblor::testing {

inline Inbox::WallTime at(const char* iso)
{
    return *IsoDate::parse(iso);
}

inline InboxEntry makeEntry(InboxEntry::Kind kind, std::string text, Inbox::WallTime date, bool pinned)
{
    InboxEntry entry;
    entry.kind = kind;
    entry.text = std::move(text);
    entry.date = date;
    entry.pinned = pinned;
    return entry;
}

inline NoteOutput makeOutput(std::string label, std::string text, std::optional<QUuid> parent = std::nullopt)
{
    NoteOutput output;
    output.id = QUuid::createUuid();
    // The key of the built-in action with this label, else of a custom action of that name.
    output.actionKey = parent ? "refine" : "custom:" + label;
    for (const NoteAction& action : NoteAction::builtIn()) {
        if (!parent && action.label == label)
            output.actionKey = action.key;
    }
    output.label = std::move(label);
    output.text = std::move(text);
    output.date = at("2025-03-14T09:00:00Z");
    output.model = "test/model";
    output.parentID = parent;
    if (parent)
        output.instruction = "shorter";
    return output;
}

// Files written by this process stop growing past `bytes` while it lives (writes past it fail with
// EFBIG instead of killing the process).
class FileSizeLimit final {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    struct sigaction m_previousAction {};
};

} // namespace tamblor::testing
