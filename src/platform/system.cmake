list(APPEND PLATFORM_SOURCES
  Calendar.cpp
)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/SystemCalendar.cpp
)
list(APPEND PLATFORM_SOURCES
  sim/SimInstanceRegistry.cpp
  sim/SimProcesses.cpp
)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/ProcFsProcesses.cpp
  linux/UnixInstanceRegistry.cpp
)
