#pragma once

// The threads a child process may be started on, checked in debug builds. A child started with
// a parent-death signal gets that signal when the thread that started it ends, not when the
// program does, so a child is started only on a thread that outlives it: the main thread, a
// worker pool's thread (it lasts until its owner shuts the pool down, after the work that waits
// for the child), or a job thread whose job ends its own children before it returns. Such
// threads mark themselves; TAMBLOR_ASSERT_LASTING_THREAD() stops a debug build that starts a
// child anywhere else, with the function's name; a release build (NDEBUG) checks nothing.

namespace tamblor::LastingThreads {

// Marks the calling thread for the rest of its life.
void markCurrent();
// Whether the caller runs on the main thread or on a marked one.
bool isCurrent();
// Writes which function broke the contract, and where, to standard error and aborts.
[[noreturn]] void contractBroken(const char* function, const char* file, int line);

} // namespace tamblor::LastingThreads

#ifdef NDEBUG
#define TAMBLOR_ASSERT_LASTING_THREAD() static_cast<void>(0)
#else
#define TAMBLOR_ASSERT_LASTING_THREAD()                                                                                \
    (::tamblor::LastingThreads::isCurrent() ? static_cast<void>(0)                                                     \
                                            : ::tamblor::LastingThreads::contractBroken(__func__, __FILE__, __LINE__))
#endif
