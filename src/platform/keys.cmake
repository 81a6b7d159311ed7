# Keyboard: key event taps, key state, global hot keys and the fn-key setting.
list(APPEND PLATFORM_SOURCES
  KeyTapRegistry.cpp
  sim/SimKeyEvents.cpp
)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/X11ErrorTrap.cpp
  linux/X11EventThread.cpp
  linux/X11GlobalHotKey.cpp
  linux/X11KeyCodes.cpp
  linux/X11KeyEvents.cpp
  linux/X11KeyState.cpp
  linux/X11OwnKeyPosts.cpp
)
list(APPEND PLATFORM_LINUX_LIBS PkgConfig::X11LIBS)
