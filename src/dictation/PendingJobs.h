#pragma once

#include <QUuid>

#include <set>
#include <vector>

namespace tamblor {

// The jobs begun and not yet ended, in recording order, and the jobs owed a Return that was
// pressed during an earlier job's transcription and carried over to it.
struct PendingJobs {
    std::vector<QUuid> live;
    std::set<QUuid> carriedSends;

    bool contains(const QUuid& id) const;
    // Adds the job at the end unless it is there already.
    void add(const QUuid& id);
    // Removes the job from both lists.
    void remove(const QUuid& id);
    // Removes `id` from the carried sends; true when it was there.
    bool takeCarriedSend(const QUuid& id);

    bool operator==(const PendingJobs&) const = default;
};

} // namespace tamblor
