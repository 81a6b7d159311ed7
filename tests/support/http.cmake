tamblor_add_test(NAME support_http_tests LABEL unit
  SOURCES
    HttpClientTest.cpp
  LIBS
    tamblor_support
    tamblor_standins
)
