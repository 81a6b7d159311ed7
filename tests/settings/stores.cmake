tamblor_add_test(NAME settings_stores_tests LABEL unit
  SOURCES
    BackupTest.cpp
    DictationHistoryItemTest.cpp
    DictationHistoryTest.cpp
    EnvTest.cpp
    IsoDateTest.cpp
    KeyStoreTest.cpp
    MainThreadWatchTest.cpp
    SingleInstanceTest.cpp
    StatsStoreTest.cpp
    WritingStatsTest.cpp
  LIBS
    tamblor_settings_backup
    tamblor_settings
    tamblor_platform
)

# Real processes: the probe stands in for the application.
add_executable(single_instance_probe SingleInstanceProbe.cpp)
target_include_directories(single_instance_probe PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(single_instance_probe PRIVATE tamblor_settings tamblor_platform_linux)
tamblor_add_test(NAME settings_instance_tests LABEL integration
  SOURCES
    SingleInstanceProcessTest.cpp
  LIBS
    tamblor_settings
    tamblor_platform_linux
)
add_dependencies(settings_instance_tests single_instance_probe)
