#pragma once

namespace tamblor::TrayApplication {

// The tray application, until its main loop returns; 1 without an X display.
int run(int argc, char** argv);

} // namespace tamblor::TrayApplication
