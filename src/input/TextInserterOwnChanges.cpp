/*
 * Keeps recent change counts in one function-local static list, built on first use, which marking
 * appends to and lookup scans.
 */
#include "input/TextInserterOwnChanges.h"

#include "platform/Pasteboard.h"

#include <algorithm>

namespace tamblor::TextInserter {
namespace {

std::deque<std::int64_t>& changes()
{
    static std::deque<std::int64_t> list;
    return list;
}

} // namespace

const std::deque<std::int64_t>& ownChanges()
{
    return changes();
}

void markOwnChange(const Pasteboard& pasteboard)
{
    std::deque<std::int64_t>& list = changes();
    list.push_back(pasteboard.changeCount());
    // With a limit of 20, the 21st mark drops the first, which isOwnChange() then no longer
    // recognises.
    while (list.size() > ownChangesLimit)
        list.pop_front();
}

bool isOwnChange(std::int64_t changeCount)
{
    const std::deque<std::int64_t>& list = changes();
    return std::find(list.begin(), list.end(), changeCount) != list.end();
}

} // namespace tamblor::TextInserter
