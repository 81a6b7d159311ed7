#pragma once

#include <string_view>

namespace tamblor::Log {

// The program's diagnostic log. Each call appends one line to Paths::logFile()
// ("yyyy-MM-dd HH:mm:ss.SSS [INFO] message", local time) on the log's own serial queue, so the
// caller never waits for the disk, and passes the message to the system log (identifier
// "local.corvela"). Control characters in the message are escaped so that outside text can never
// start a line of its own. Callable from any thread; never fails.
void info(std::string_view message);
void error(std::string_view message);

namespace detail {

// Tests only: blocks until every line submitted so far has been written.
void waitForWrites();

} // namespace detail
} // namespace tamblor::Log
