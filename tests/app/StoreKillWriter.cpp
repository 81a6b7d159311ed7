// Saves one kind of store over and over until it is killed, for the crash test.
// Usage: store_kill_writer KIND FOLDER FIRST STAMP [CUT]
// Prints "saved G" after each whole save of generation G (FIRST, FIRST + 1, ...). With CUT the process
// saves once and dies by SIGKILL on its first write past CUT bytes of any file.
#include "StoreKinds.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void dieAtOnce(int)
{
    ::kill(::getpid(), SIGKILL);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const std::string kind = argv[1];
    const std::filesystem::path folder = argv[2];
    const int first = std::atoi(argv[3]);
    const int stamp = std::atoi(argv[4]);
    const bool cut = argc > 5;
    if (cut) {
        struct sigaction action {};
        action.sa_handler = dieAtOnce;
        ::sigaction(SIGXFSZ, &action, nullptr);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(std::atoll(argv[5]));
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (int generation = first;; ++generation) {
        tamblor::testing::StoreKinds::save(kind, folder, generation, stamp + generation - first);
        std::printf("saved %d\n", generation);
        std::fflush(stdout);
        if (cut)
            return 0;
    }
}
