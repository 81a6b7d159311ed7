#pragma once

#include <string>

namespace tamblor {

// Where the language-model services live: scheme and host, no trailing slash. One place for the
// cleanup requests, their connection warm-up, the OpenRouter model catalogue and the notes client.
// The app shell uses the defaults; tests point them at stand-ins on 127.0.0.1.
struct ApiHosts {
    std::string openRouter = "https://openrouter.ai";
    std::string anthropic = "https://api.anthropic.com";
    std::string openai = "https://api.openai.com";
    std::string groq = "https://api.groq.com";
};

} // namespace tamblor
