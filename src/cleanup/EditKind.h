#pragma once

#include "cleanup/FrontApp.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor::EditKind {

// Applications whose text is a prompt or an email whatever the app rules say (whole words, any case).
inline constexpr std::array<std::string_view, 12> aiAssistants{"claude", "chatgpt", "grok", "gemini", "perplexity",
    "copilot", "deepseek", "le chat", "poe", "t3 chat", "msty", "boltai"};
inline constexpr std::array<std::string_view, 9> mailApps{
    "mail", "outlook", "spark", "superhuman", "mimestream", "airmail", "canary mail", "thunderbird", "proton mail"};

struct Resolution {
    std::string style;
    std::string reason; // for the log

    bool operator==(const Resolution&) const = default;
};

// The style of a voice edit or a draft: the instruction first (a prompt, an email), then AI
// assistants and mail applications by name, else the app's style.
Resolution resolve(std::string_view instruction, const std::optional<FrontApp>& app, const std::string& style);

} // namespace tamblor::EditKind
