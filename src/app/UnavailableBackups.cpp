/*
 * Answers both backup requests with an error in the log and nothing else.
 */
#include "app/UnavailableBackups.h"

#include "settings/Log.h"

namespace tamblor {

void UnavailableBackups::exportBackup()
{
    Log::error("Backup export: no file panels");
}

void UnavailableBackups::importBackup()
{
    Log::error("Backup import: no file panels");
}

} // namespace tamblor
