add_executable(fake-mpris-player FakeMprisPlayer.cpp)
target_link_libraries(fake-mpris-player PRIVATE Qt6::DBus)

tamblor_add_test(NAME platform_media_tests LABEL desktop SERIAL
  SOURCES
    MprisMediaPlayersTest.cpp
  LIBS
    tamblor_input
    tamblor_platform_linux
)
add_dependencies(platform_media_tests fake-mpris-player)
