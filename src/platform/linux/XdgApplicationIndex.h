#pragma once

#include "platform/ApplicationIndex.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tamblor {

// The desktop entries of the XDG application folders ($XDG_DATA_HOME/applications, then each
// $XDG_DATA_DIRS/applications, then the Flatpak exports when those are not listed). An id found in
// an earlier folder hides the same id in later ones; Hidden entries hide and are never found.
// The folders are read at the first question and again when one of them has changed.
class XdgApplicationIndex final : public ApplicationIndex {
public:
    // `messagesLocale` picks the localised names ("de_DE.UTF-8"; empty or "C" for none).
    XdgApplicationIndex(std::vector<std::filesystem::path> folders, std::string messagesLocale);
    // The folders and language of this user's session.
    static std::unique_ptr<XdgApplicationIndex> forThisSession();
    static std::vector<std::filesystem::path> standardFolders();
    // The language of messages: LC_ALL, else LC_MESSAGES, else LANG.
    static std::string sessionMessagesLocale();

    std::optional<DesktopEntry> byId(std::string_view id) override;
    std::optional<DesktopEntry> byWindowClass(std::string_view windowClass) override;
    std::optional<DesktopEntry> byName(std::string_view name) override;
    std::vector<DesktopEntry> launchable() override;

    // The keys of a "[Desktop Entry]" group that pick the localised Name, best first.
    static std::vector<std::string> localeKeys(std::string_view messagesLocale);
    // Reads one entry; none when it is not an application or is hidden. `id` is given by the caller.
    static std::optional<DesktopEntry>
    parse(std::string_view text, std::string id, const std::vector<std::string>& localeKeys);

private:
    // Rereads the folders when one of them changed since the last reading. Called with the lock held.
    void refreshIfChanged();
    // The first entry, in folder and id order, that matches.
    std::optional<DesktopEntry> first(const std::function<bool(const DesktopEntry&)>& matches);

    std::mutex m_mutex;
    std::vector<std::filesystem::path> m_folders;
    std::vector<std::string> m_localeKeys;
    std::vector<std::optional<std::filesystem::file_time_type>> m_seen; // per folder; none when missing
    bool m_loaded = false;
    std::vector<DesktopEntry> m_entries;
    std::map<std::string, std::size_t> m_byId;
};

} // namespace tamblor
