// The program's start, `bin/tamblor`: it replaces itself with the part that runs the arguments
// (program/ProgramParts.h), found in the program's private folder (libexec/tamblor) below the root
// that the folder of the file this process runs lies in (through any link to it;
// support/ProgramLayout.h). It links nothing but the C library, so that the part's libraries are
// the only ones a run loads; --help (-h), --version and a word it doesn't know it answers itself,
// and starts nothing.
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

// The modes in a few lines, and where the README lies below the program's root ("<root>/").
void printUsage(std::FILE* out, const char* root)
{
    std::fputs("usage: tamblor [<mode> [arguments…]]\n"
               "Without a mode Tamblor starts in the system tray (Qt's own options, such as -display or -style,\n"
               "may follow). The modes:\n"
               "  --check                                the settings and desktop report\n"
               "  --transcribe [--warm-first] <files…>   transcribe and clean up audio files\n"
               "  --record-test [seconds]                record the microphone and report what came\n"
               "  --live-test <file> [locale]            live words from an audio file\n"
               "  --clean <text>                         clean up a dictation's text\n"
               "  --edit <selected> <instruction>        edit a text by instruction\n"
               "  --draft <request>                      write a new text\n"
               "  --note-demo <note text>                the note actions on a text\n"
               "  --models [filter]                      OpenRouter's models, cheapest first\n"
               "  --download-models [names…]             download speech models\n"
               "  --render-panel <folder>                pictures of the panel and the pill\n"
               "  --pill-demo [look] [seconds] [folder]  the pill through its states\n"
               "  --probe-popover                        the panel's pop-up sizes\n"
               "  --help (-h), --version\n",
        out);
    std::fprintf(
        out, "More: %s%s/README.md and docs/command-line.md beside it\n", root, tamblor::ProgramLayout::docFolder);
}

// How many folders a relative path names ("bin": 1, "lib/x86_64-linux-gnu": 2).
int depthOf(const char* folder)
{
    int depth = 0;
    for (const char* at = folder; *at; ++at) {
        if (*at != '/' && (at == folder || at[-1] == '/'))
            ++depth;
    }
    return depth;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tamblor;
    using ProgramParts::Choice;
    const Choice choice = ProgramParts::choose(argc, argv);
    if (choice == Choice::version) {
        std::fputs("Tamblor " TAMBLOR_VERSION "\n", stdout);
        return 0;
    }

    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    // The root is the folder that holds the start's folder: "<root>/" of "<root>/bin/tamblor".
    char* root = std::strrchr(path, '/');
    for (int up = depthOf(ProgramLayout::startFolder); root && up > 0; --up) {
        *root = '\0';
        root = std::strrchr(path, '/');
    }
    if (root)
        root[1] = '\0';

    if (choice == Choice::help || choice == Choice::unknownWord) {
        const bool asked = choice == Choice::help;
        if (!asked)
            say({"Tamblor doesn't know \"", argv[QtOptions::firstOther(argc, argv)], "\"."});
        printUsage(asked ? stdout : stderr, root ? path : "");
        return asked ? 0 : 2;
    }

    const char* part = choice == Choice::commandLinePart ? ProgramParts::commandLine : ProgramParts::desktop;
    if (!root
        || static_cast<std::size_t>(root - path) + 2 + std::strlen(ProgramLayout::partsFolder) + std::strlen(part)
            >= sizeof path) {
        say({"Tamblor can't find the folder it was started from"});
        return 1;
    }
    std::strcat(path, ProgramLayout::partsFolder);
    std::strcat(path, "/");
    std::strcat(path, part);

    ::setenv(ProgramParts::buildVariable, buildIdentity, 1);
    ::execv(path, argv);
    say({"Tamblor can't start ", path, ": ", std::strerror(errno)});
    return 1;
}
