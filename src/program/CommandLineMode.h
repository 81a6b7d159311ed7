#pragma once

#include "cli/CLI.h"

#include <functional>
#include <string>
#include <string_view>

namespace tamblor {

class Scheduler;

// The command-line modes as the program runs them: on the real platform services, with the Qt
// application the caller made (a core application for the modes that show nothing).
namespace CommandLineMode {

// Makes the pill demonstration once the scheduler exists; unset where none can be shown.
using PillDemoMaker = std::function<std::function<Task<int>(PillDemoRequest)>(Scheduler& scheduler)>;

// Runs the mode named by argv[1] to its end and gives the process's exit status.
int run(int argc,
    char** argv,
    std::string_view mode,
    const PillDemoMaker& makePillDemo = {},
    const std::string& noDisplayReason = {});

} // namespace CommandLineMode
} // namespace tamblor
