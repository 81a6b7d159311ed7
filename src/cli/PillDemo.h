#pragma once

#include "cli/CLI.h"

#include <optional>
#include <ostream>
#include <string>

class QImage;

namespace tamblor {

class PillWindowController;
class Scheduler;
class Screens;

// The pill on the screen, stepped through the twelve things it can show during use, each for a
// few seconds; with a folder, a PNG of the pill after each. Qt Widgets on the main thread.
namespace PillDemo {

// Runs the demonstration; timing mode first when TAMBLOR_PILL_TIMING is "1". Ends with 0.
Task<int> run(PillDemoRequest request, std::ostream& out, Scheduler& scheduler, Screens& screens);

// The pill's own drawing at its frame grown by 24 points on every side, the margin transparent.
// Nothing else on the screen is read.
QImage snapshot(const PillWindowController& pill);

// "glass-02-hands-free-timer.png": every run of characters outside a-z and 0-9 made one "-".
std::string fileName(const std::string& prefix, int number, const std::string& label);

} // namespace PillDemo
} // namespace tamblor
