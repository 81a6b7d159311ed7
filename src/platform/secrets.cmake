list(APPEND PLATFORM_SOURCES
  sim/MemorySecretStore.cpp
)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/LibsecretStore.cpp
)
list(APPEND PLATFORM_LINUX_LIBS PkgConfig::LIBSECRET)
