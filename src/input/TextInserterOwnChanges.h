#pragma once

#include <cstdint>
#include <deque>

namespace tamblor {

class Pasteboard;

// The program's own clipboard writes: the clipboard's change count right after each of them,
// so that copy watching does not take them for copies the user made. Main thread only.
namespace TextInserter {

// Oldest first, newest last, at most ownChangesLimit entries; empty at start, never saved.
const std::deque<std::int64_t>& ownChanges();
// Records the clipboard's current change count. Call right after every write of ours.
void markOwnChange(const Pasteboard& pasteboard);
bool isOwnChange(std::int64_t changeCount);

inline constexpr std::size_t ownChangesLimit = 20;

} // namespace TextInserter
} // namespace tamblor
