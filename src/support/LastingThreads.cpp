#include "support/LastingThreads.h"

#include "support/MainThread.h"

#include <cstdio>
#include <cstdlib>

namespace tamblor::LastingThreads {
namespace {

thread_local bool marked = false;

} // namespace

void markCurrent()
{
    marked = true;
}

bool isCurrent()
{
    return marked || isMainThread();
}

void contractBroken(const char* function, const char* file, int line)
{
    std::fprintf(stderr,
        "%s:%d: %s: a child process started on a thread that may end before it (the main thread, a worker "
        "pool's or a job thread that ends its children may start one)\n",
        file, line, function);
    std::fflush(stderr);
    std::abort();
}

} // namespace tamblor::LastingThreads
