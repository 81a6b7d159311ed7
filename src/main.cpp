// The program's start, `bin/tamblor`: it replaces itself with the part that runs the arguments
// (program/ProgramParts.h), found in the program's private folder libexec/tamblor beside the folder
// of the file this process runs (through any link to it; support/ProgramLayout.h). It links
// nothing but the C library, so that the part's libraries are the only ones a run loads.
#include "program/BuildIdentity.h"
#include "program/ProgramParts.h"
#include "support/ProgramLayout.h"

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
    path[length > 0 ? length : 0] = '\0';
    // The root is the folder above the start's own: "<root>/" of "<root>/bin/tamblor".
    char* ownFolder = std::strrchr(path, '/');
    if (ownFolder)
        *ownFolder = '\0';
    char* root = ownFolder ? std::strrchr(path, '/') : nullptr;
    if (!root
        || static_cast<std::size_t>(root - path) + 2 + std::strlen(ProgramLayout::partsFolder) + std::strlen(part)
            >= sizeof path) {
        say({"Tamblor can't find the folder it was started from"});
        return 1;
    }
    root[1] = '\0';
    std::strcat(path, ProgramLayout::partsFolder);
    std::strcat(path, "/");
    std::strcat(path, part);

    ::setenv(ProgramParts::buildVariable, buildIdentity, 1);
    ::execv(path, argv);
    say({"Tamblor can't start ", path, ": ", std::strerror(errno)});
    return 1;
}
