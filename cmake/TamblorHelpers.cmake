# tamblor_add_library(NAME <target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per subsystem, with an explicit source list (a missing file stops the configure
# step). Its place in the layering is checked by tamblor_check_layers (TamblorLayers.cmake).
function(tamblor_add_library)
  cmake_parse_arguments(arg "" "NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tamblor_add_library(${arg_NAME}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${arg_NAME} STATIC ${arg_SOURCES})
  target_include_directories(${arg_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${arg_NAME} PUBLIC ${arg_PUBLIC_LIBS} PRIVATE ${arg_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY TAMBLOR_LIBRARIES ${arg_NAME})
endfunction()

# tamblor_add_test(NAME <exe> SOURCES ... LIBS ... LABEL unit|integration|desktop [SERIAL] [TIMEOUT s]
#   [PROPERTIES <ctest property> <value> ...])
# One GoogleTest executable; each test case becomes a ctest test carrying the label (and the
# properties). Every test may use the simulated platform, so each links it.
# SERIAL keeps its cases from running beside other SERIAL tests (they share the desktop session).
function(tamblor_add_test)
  cmake_parse_arguments(arg "SERIAL" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT arg_LABEL)
    set(arg_LABEL unit)
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  add_executable(${arg_NAME} ${arg_SOURCES})
  target_include_directories(${arg_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBS} tamblor_platform_sim tamblor_test_paths GTest::gtest GTest::gmock GTest::gtest_main)
  set(props LABELS ${arg_LABEL} TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
  if(arg_SERIAL)
    list(APPEND props RESOURCE_LOCK desktop-session)
  endif()
  gtest_discover_tests(${arg_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tamblor_test_paths_library(): the folders the tests and benchmarks find files in, compiled into
# one small library, so that no other object depends on where this clone lies.
function(tamblor_test_paths_library)
  if(TARGET tamblor_test_paths)
    return()
  endif()
  add_library(tamblor_test_paths STATIC ${PROJECT_SOURCE_DIR}/tests/TestPaths.cpp)
  target_include_directories(tamblor_test_paths PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(tamblor_test_paths PRIVATE
    TAMBLOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAMBLOR_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TAMBLOR_RUNTIME_DIR="${TAMBLOR_RUNTIME_DIR}"
    TAMBLOR_PARTS_DIR="${TAMBLOR_PARTS_DIR}"
    TAMBLOR_CMAKE_COMMAND="${CMAKE_COMMAND}")
endfunction()

# tamblor_setup_cache(<folder> <variable> <out>): where scripts/setup keeps a fetched or built
# dependency: the environment variable's value when set, else <cache home>/tamblor/<folder>.
function(tamblor_setup_cache folder variable out)
  set(cache "$ENV{${variable}}")
  if(NOT cache)
    if(DEFINED ENV{XDG_CACHE_HOME})
      set(cache "$ENV{XDG_CACHE_HOME}/tamblor/${folder}")
    else()
      set(cache "$ENV{HOME}/.cache/tamblor/${folder}")
    endif()
  endif()
  set(${out} ${cache} PARENT_SCOPE)
endfunction()

# tamblor_program_folder(<out> <DIR>): GNUInstallDirs' CMAKE_INSTALL_<DIR> as a folder below the
# install prefix, in normal form ("libexec", "lib/x86_64-linux-gnu"). The program finds its files
# relative to where it lies, so a folder given as an absolute path is taken relative to the prefix,
# and one outside the prefix is refused.
function(tamblor_program_folder out dir)
  set(folder "${CMAKE_INSTALL_${dir}}")
  if(IS_ABSOLUTE "${folder}")
    cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${folder}" NORMALIZE inside)
    if(NOT inside)
      message(FATAL_ERROR "CMAKE_INSTALL_${dir} (${folder}) lies outside CMAKE_INSTALL_PREFIX "
        "(${CMAKE_INSTALL_PREFIX}): Tamblor finds its files relative to where it lies, so each of its folders must "
        "lie below the prefix")
    endif()
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
  endif()
  cmake_path(NORMAL_PATH folder)
  string(REGEX REPLACE "/+$" "" folder "${folder}")
  if(folder STREQUAL "" OR folder STREQUAL "." OR folder MATCHES "^\\.\\.(/|$)")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} (${CMAKE_INSTALL_${dir}}) is no folder below the install prefix")
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# Copies whisper-cli and whisper-server from the setup cache into the program's private folder,
# beside its parts, and installs them there (stripped too by `cmake --install --strip`, which
# leaves files installed as programs alone by itself); and the licence of whisper.cpp and ggml,
# which scripts/build-whisper keeps beside the tools, into the documentation folder.
function(tamblor_copy_whisper_tools)
  tamblor_setup_cache(whisper-1.9.1 TAMBLOR_WHISPER_CACHE cache)
  set(outputs)
  foreach(tool whisper-cli whisper-server)
    if(EXISTS ${cache}/bin/${tool})
      add_custom_command(OUTPUT ${TAMBLOR_PARTS_DIR}/${tool}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${cache}/bin/${tool} ${TAMBLOR_PARTS_DIR}/${tool}
        DEPENDS ${cache}/bin/${tool} VERBATIM)
      list(APPEND outputs ${TAMBLOR_PARTS_DIR}/${tool})
      install(PROGRAMS ${TAMBLOR_PARTS_DIR}/${tool} DESTINATION ${TAMBLOR_PARTS_FOLDER})
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TAMBLOR_PARTS_FOLDER}/${tool}\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
    else()
      message(WARNING "${tool} not found in ${cache}/bin: run scripts/setup")
    endif()
  endforeach()
  if(EXISTS ${cache}/LICENSE)
    add_custom_command(OUTPUT ${TAMBLOR_DOC_DIR}/LICENSE.whisper.cpp
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${cache}/LICENSE ${TAMBLOR_DOC_DIR}/LICENSE.whisper.cpp
      DEPENDS ${cache}/LICENSE VERBATIM)
    list(APPEND outputs ${TAMBLOR_DOC_DIR}/LICENSE.whisper.cpp)
    install(FILES ${TAMBLOR_DOC_DIR}/LICENSE.whisper.cpp DESTINATION ${TAMBLOR_DOC_FOLDER})
  else()
    message(WARNING "whisper.cpp's LICENSE not found in ${cache}: run scripts/setup")
  endif()
  add_custom_target(whisper_tools ALL DEPENDS ${outputs})
endfunction()
