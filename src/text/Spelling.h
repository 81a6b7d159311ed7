#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tamblor {

// British spelling: rewrites American spellings word by word from a fixed table. Callable from any
// thread.
namespace Spelling {

// Lower-case American spelling -> lower-case British spelling, built once on first use.
const std::unordered_map<std::string, std::string>& words();

// The text with every table word in its British spelling, keeping the word's capitalisation (all
// capitals, first capital, or lower case). protectedWords holds lower-case words that stay as written.
std::string british(std::string_view text, const std::unordered_set<std::string>& protectedWords = {});

} // namespace Spelling
} // namespace tamblor
