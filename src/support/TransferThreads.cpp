/*
 * The first call builds the threads, and later calls share them.
 */
#include "support/TransferThreads.h"

namespace tamblor::TransferThreads {

JobThreads& threads()
{
    static JobThreads instance(nullptr, "tamblor.http", JobThreads::Children::none);
    return instance;
}

} // namespace tamblor::TransferThreads
