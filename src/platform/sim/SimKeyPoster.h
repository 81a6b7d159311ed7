#pragma once

#include "platform/KeyPoster.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tamblor {

// Records exactly what it would post, one entry per event: "ctrl+v", "ctrl+shift+v", "ctrl+c",
// "Return", "BackSpace", or "type:" followed by the typed text. A test can react to each event
// (an application answering Ctrl+C, say) through onPost, which runs on the posting thread.
class SimKeyPoster final : public KeyPoster {
public:
    std::optional<int> keyCode(std::string_view character, bool withControl) override;
    void postShortcut(Shortcut shortcut) override;
    void postReturn() override;
    void postDelete() override;
    void typeText(std::string_view text) override;
    void waitUntilPosted() override {}

    std::vector<std::string> posted() const;
    // Everything typed, joined.
    std::string typed() const;
    void clear();

    // The layout's keys: character -> code. Empty answers none.
    void setKeyCode(std::string character, std::optional<int> code);
    std::function<void(const std::string& event)> onPost;

private:
    void record(std::string event);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_posted;
    std::vector<std::pair<std::string, std::optional<int>>> m_layout{{"v", 55}, {"c", 54}};
};

} // namespace tamblor
