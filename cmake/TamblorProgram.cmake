# tamblor_link_closure(<out> <target>...): the project's static libraries the targets link,
# directly or through each other.
function(tamblor_link_closure out)
  set(pending ${ARGN})
  set(seen)
  set(libraries)
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET ${target})
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^tamblor_" AND type STREQUAL "STATIC_LIBRARY")
      list(APPEND libraries ${target})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${target} ${property})
      if(links)
        list(APPEND pending ${links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# tamblor_build_identity(<object library> LIBRARIES <target>... SOURCES <file>...): an object
# library holding the build's identity (src/program/BuildIdentity.h), made from the static
# libraries the program links (with all they link) and its own sources, and made again whenever one
# of them changes. Every executable of the program links it: a part linked alone after a change, or
# copied from another build, carries an identity the others don't.
function(tamblor_build_identity name)
  cmake_parse_arguments(arg "" "" "LIBRARIES;SOURCES" ${ARGN})
  tamblor_link_closure(libraries ${arg_LIBRARIES})
  set(inputs)
  foreach(library IN LISTS libraries)
    string(APPEND inputs "$<TARGET_FILE:${library}>\n")
  endforeach()
  set(sources)
  foreach(source IN LISTS arg_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
    string(APPEND inputs "${source}\n")
  endforeach()
  set(folder ${CMAKE_BINARY_DIR}/generated)
  file(GENERATE OUTPUT ${folder}/build-identity-inputs.txt CONTENT "${inputs}")
  add_custom_command(OUTPUT ${folder}/BuildIdentity.cpp
    COMMAND ${CMAKE_COMMAND} -DINPUTS=${folder}/build-identity-inputs.txt -DOUTPUT=${folder}/BuildIdentity.cpp
      -P ${PROJECT_SOURCE_DIR}/cmake/MakeBuildIdentity.cmake
    DEPENDS ${libraries} ${sources} ${folder}/build-identity-inputs.txt
      ${PROJECT_SOURCE_DIR}/cmake/MakeBuildIdentity.cmake
    COMMENT "Making the build's identity"
    VERBATIM)
  add_library(${name} OBJECT ${folder}/BuildIdentity.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
