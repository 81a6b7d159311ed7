#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor::KeyFreeEnvironment {

// The provider keys a user may export for this program. No other program it starts is given them:
// a child process, the desktop's opener of files and pages and what that starts in turn.
inline constexpr std::array<std::string_view, 4> keyNames
    = {"OPENROUTER_API_KEY", "OPENAI_API_KEY", "GROQ_API_KEY", "ANTHROPIC_API_KEY"};

// This process's environment as "NAME=value" entries, without the provider keys.
std::vector<std::string> entries();

// Starts a program that lives on by itself (nobody waits for it; a detached WatchedChild, in a
// session of its own, with no descriptor of ours but /dev/null as its standard streams), found on
// the search path unless the name holds a slash, with the arguments as given (no shell) and
// entries() as its environment. False when it couldn't be started.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace tamblor::KeyFreeEnvironment
