tamblor_add_test(NAME support_core_tests LABEL unit
  SOURCES
    FilesTest.cpp
    JsonTest.cpp
    QtSchedulerTest.cpp
    TaskTest.cpp
    TextTest.cpp
  LIBS
    tamblor_support
)
