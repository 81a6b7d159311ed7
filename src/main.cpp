// The program's start, `tamblor`: it replaces itself with the part that runs the arguments
// (program/ProgramParts.h), found beside the file this process runs (through any link to it). It
// links nothing but the C library, so that the part's libraries are the only ones a run loads.
#include "program/BuildIdentity.h"
#include "program/ProgramParts.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// One line on the standard error, from its pieces.
void say(std::initializer_list<const char*> pieces)
{
    for (const char* piece : pieces)
        std::fputs(piece, stderr);
    std::fputs("\n", stderr);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tamblor;
    const char* part = ProgramParts::partFor(argc, argv);

    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::size_t folder = length > 0 ? static_cast<std::size_t>(length) : 0;
    while (folder > 0 && path[folder - 1] != '/')
        --folder;
    if (folder == 0 || folder + std::strlen(part) >= sizeof path) {
        say({"Tamblor can't find the folder it was started from"});
        return 1;
    }
    std::strcpy(path + folder, part);

    ::setenv(ProgramParts::buildVariable, buildIdentity, 1);
    ::execv(path, argv);
    say({"Tamblor can't start ", path, ": ", std::strerror(errno)});
    return 1;
}
