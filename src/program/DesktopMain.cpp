// tamblor-desktop, the part of the program that runs the tray application and the command-line
// modes that draw or show windows (program/ProgramParts.h).
#include "cli/PanelPreview.h"
#include "cli/ModeWords.h"
#include "cli/PillDemo.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11Display.h"
#include "program/CommandLineMode.h"
#include "program/ProgramParts.h"
#include "program/SameBuild.h"
#include "program/TrayApplication.h"
#include "update/ReadinessPipe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QStyleFactory>

#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

using namespace tamblor;

namespace {

// The look of the panel's offscreen images and of the pop-up probe: the same style and font on
// every desktop.
void usePreviewLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

int renderPanel(int argc, char** argv)
{
    // Always offscreen: the images are drawn into memory, never shown. A platform named on the
    // command line is kept from Qt (which gives up where it can't reach it).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char*> arguments;
    for (int index = 0; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (index > 1 && (argument == "-platform" || argument == "--platform"))
            ++index;
        else
            arguments.push_back(argv[index]);
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(count, arguments.data());
    // Qt has taken its own options (-reverse, -style …) out of the arguments: the folder is what
    // it left after the word.
    if (count < 3) {
        std::cerr << ModeWords::Usage::renderPanel << std::endl;
        return 2;
    }
    usePreviewLook();
    return PanelPreview::render(arguments[2], std::cout);
}

int probePopover(int argc, char** argv)
{
    // The real popover on the display, beside a small window of its own.
    if (const auto problem = X11Display::problem()) {
        std::cerr << "--probe-popover needs a display: " << *problem << std::endl;
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    usePreviewLook();
    PanelPreview::probePopover(false, std::cout);
    PanelPreview::probePopover(true, std::cout);
    return 0;
}

// The pill demonstration: a command-line mode that shows the pill when an X display answers.
int pillDemo(int argc, char** argv)
{
    const auto displayProblem = X11Display::problem();
    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<QtScreens> screens;
    CommandLineMode::PillDemoMaker makePillDemo;
    if (!displayProblem) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QApplication>(argc, argv);
        makePillDemo = [&screens](Scheduler& scheduler) {
            screens = std::make_unique<QtScreens>();
            return [&scheduler, &screens](PillDemoRequest request) {
                return PillDemo::run(std::move(request), std::cout, scheduler, *screens);
            };
        };
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    return CommandLineMode::run(argc, argv, "--pill-demo", makePillDemo, displayProblem.value_or(""));
}

} // namespace

// The mode is read from the arguments as given, before Qt takes its own options out of them;
// without a mode word (nothing, or only Qt's options) the tray application starts.
int main(int argc, char** argv)
{
    // Before any thread runs, so that no child can inherit it: an update's descriptor for the
    // notice that this copy has started.
    const int startedNotice = ReadinessPipe::takeNoticeEnd();
    if (!SameBuild::admitted())
        return 1;
    if (ProgramParts::choose(argc, argv) != ProgramParts::Choice::desktopPart) {
        fmt::print(
            stderr, "{} runs only the tray application and the modes that show windows\n", ProgramParts::desktop);
        return 2;
    }
    const std::string_view word = argc > 1 ? argv[1] : "";
    if (word == ModeWords::renderPanel)
        return renderPanel(argc, argv);
    if (word == ModeWords::probePopover)
        return probePopover(argc, argv);
    if (word == ModeWords::pillDemo)
        return pillDemo(argc, argv);
    return TrayApplication::run(argc, argv, startedNotice);
}
