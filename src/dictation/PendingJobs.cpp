/*
 * Keeps the live jobs in the order they were added, without duplicates, and lets a carried Return
 * be taken just once per job.
 */
#include "dictation/PendingJobs.h"

#include <algorithm>

namespace tamblor {

bool PendingJobs::contains(const QUuid& id) const
{
    return std::find(live.begin(), live.end(), id) != live.end();
}

void PendingJobs::add(const QUuid& id)
{
    if (!contains(id)) {
        live.push_back(id);
    }
}

void PendingJobs::remove(const QUuid& id)
{
    std::erase(live, id);
    carriedSends.erase(id);
}

bool PendingJobs::takeCarriedSend(const QUuid& id)
{
    return carriedSends.erase(id) > 0;
}

} // namespace tamblor
