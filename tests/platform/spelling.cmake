tamblor_add_test(NAME platform_spelling_tests LABEL unit
  SOURCES
    SpellCheckerTest.cpp
  LIBS
    tamblor_platform_linux
)
