#pragma once

namespace tamblor::TrayApplication {

// The tray application, until its main loop returns; 1 without an X display. `startedNotice`, when
// not -1, is the descriptor on which an update waits to hear that this copy has started
// (ReadinessPipe::takeNoticeEnd()): it hears once the tray icon is up and the dictation key is
// listened to.
int run(int argc, char** argv, int startedNotice);

} // namespace tamblor::TrayApplication
