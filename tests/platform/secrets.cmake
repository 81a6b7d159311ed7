tamblor_add_test(NAME platform_secrets_tests LABEL desktop SERIAL
  SOURCES
    LibsecretStoreTest.cpp
  LIBS
    tamblor_settings
    tamblor_platform_linux
)
