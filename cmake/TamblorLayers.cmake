# Dependencies point one way: a library may link only libraries of a lower layer. The layers, from
# the bottom: portable foundations, the platform interfaces and then the Linux implementations, then
# the subsystems in the order they build on each other.
#   support < platform < platform_linux < settings < update, input < recognition < text
#     < cleanup, pill < notes < dictation < panel < notes views < app < cli
# The simulated platform (platform_sim) stands beside the Linux one but is for tests and benchmarks
# only: no library of the program and not the program itself may link it.
# The updater sits low so that the panel can show what it offers.
# The notes store sits below the dictation core because a dictation can be caught in the inbox; its
# views are built from the panel's kit, so they sit above the panel.
set(TAMBLOR_LAYERS
  tamblor_support=0
  tamblor_platform=1
  tamblor_platform_linux=2
  tamblor_platform_sim=2
  tamblor_settings=3
  tamblor_input=4
  tamblor_update=4
  tamblor_recognition=5
  tamblor_text=6
  tamblor_cleanup=7
  tamblor_pill=7
  tamblor_notes=8
  tamblor_dictation=9
  tamblor_panel=10
  tamblor_notes_views=11
  tamblor_app=12
  tamblor_cli=13
)

function(tamblor_layer_of target out)
  foreach(entry IN LISTS TAMBLOR_LAYERS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 rank)
    if(name STREQUAL target)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Fails the configure step when a library links one of its own layer or above, or when a library
# has no layer yet.
function(tamblor_check_layers)
  get_property(libraries GLOBAL PROPERTY TAMBLOR_LIBRARIES)
  set(problems)
  foreach(lib IN LISTS libraries)
    tamblor_layer_of(${lib} rank)
    if(rank STREQUAL "")
      list(APPEND problems "${lib} has no layer in cmake/TamblorLayers.cmake")
      continue()
    endif()
    get_target_property(links ${lib} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(dep IN LISTS links)
      if(NOT dep MATCHES "^tamblor_")
        continue()
      endif()
      tamblor_layer_of(${dep} dep_rank)
      if(dep STREQUAL "tamblor_platform_sim")
        list(APPEND problems "${lib} links tamblor_platform_sim: the simulated platform is for tests only")
      elseif(dep_rank STREQUAL "")
        list(APPEND problems "${lib} links ${dep}, which has no layer")
      elseif(NOT dep_rank LESS rank)
        list(APPEND problems "${lib} (layer ${rank}) links ${dep} (layer ${dep_rank}): dependencies must point down")
      endif()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Library layering broken:\n  ${text}")
  endif()
endfunction()

# Fails the configure step when the program's link closure reaches the simulated platform: the
# running program's services are never doubles.
function(tamblor_check_program_links program)
  set(pending ${program})
  set(seen)
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET ${target})
      continue()
    endif()
    list(APPEND seen ${target})
    if(target STREQUAL "tamblor_platform_sim")
      message(FATAL_ERROR "${program} links tamblor_platform_sim: the simulated platform is for tests only")
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
  endwhile()
endfunction()
