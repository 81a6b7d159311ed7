// tamblor-cli, the part of the program that runs the command-line modes that show nothing
// (program/ProgramParts.h): it loads no widget library and needs no display.
#include "program/CommandLineMode.h"
#include "program/ProgramParts.h"
#include "program/SameBuild.h"
#include "update/ReadinessPipe.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <string_view>

#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace tamblor;
    // An update starts the tray application, never this part; should the variable come here all
    // the same, no child inherits it.
    if (const int noticeEnd = ReadinessPipe::takeNoticeEnd(); noticeEnd >= 0)
        ::close(noticeEnd);
    if (!SameBuild::admitted())
        return 1;
    if (ProgramParts::choose(argc, argv) != ProgramParts::Choice::commandLinePart) {
        fmt::print(stderr, "{} runs only the command-line modes that show nothing\n", ProgramParts::commandLine);
        return 2;
    }
    const std::string_view mode = argv[1];
    QCoreApplication application(argc, argv);
    return CommandLineMode::run(argc, argv, mode);
}
