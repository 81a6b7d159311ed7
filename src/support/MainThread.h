#pragma once

// The main thread's contracts, checked in debug builds. A function whose comment says "main
// thread only" opens with TAMBLOR_ASSERT_MAIN_THREAD(): called from any other thread, a debug
// build stops there with the function's name (as assert() does); a release build (NDEBUG)
// checks nothing.
//
//     void Inbox::save()
//     {
//         TAMBLOR_ASSERT_MAIN_THREAD();
//         ...

namespace tamblor {

// Whether the caller runs on the thread that started the program.
bool isMainThread();

// Writes which function broke its contract, and where, to standard error and aborts.
[[noreturn]] void mainThreadContractBroken(const char* function, const char* file, int line);

} // namespace tamblor

#ifdef NDEBUG
#define TAMBLOR_ASSERT_MAIN_THREAD() static_cast<void>(0)
#else
#define TAMBLOR_ASSERT_MAIN_THREAD()                                                                                   \
    (::tamblor::isMainThread() ? static_cast<void>(0)                                                                  \
                               : ::tamblor::mainThreadContractBroken(__func__, __FILE__, __LINE__))
#endif
