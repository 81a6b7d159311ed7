tamblor_add_test(NAME platform_typing_tests LABEL desktop SERIAL
  SOURCES
    XTestKeyPosterTest.cpp
  LIBS
    tamblor_platform_linux
)
add_dependencies(platform_typing_tests text-fixture)
