tamblor_add_test(NAME support_core_tests LABEL unit
  SOURCES
    TaskTest.cpp
  LIBS
    tamblor_support
)
