tamblor_add_test(NAME support_core_tests LABEL unit
  SOURCES
    JsonTest.cpp
    TaskTest.cpp
    TextTest.cpp
  LIBS
    tamblor_support
)
