# The build's layers, lowest first, and the layers each may link besides its own:
#   platform  the layer above the operating system and Qt Core (platform/), the test core
#   widgets   the platform's Qt Widgets part (platform/widgets), which the bridge never needs
#   protocol  the stagebox and console protocols (stagebox/, console/) and the tools that speak
#             their wires (tio-sim, sac-send)
#   bridge    the controller, which keeps the channel bank and drives the units (controller/)
#   front     what a user meets: the window and the headless runner (window/, headless/)
#   program   the program entry (app/) and the tests that run the whole program
# A test suite or fuzz target stands in the layer it tests. vorenta_check_layers() fails the
# configure step when a target links one of a layer that its own may not link.
set(VORENTA_LAYERS platform widgets protocol bridge front program)
set(VORENTA_LAYER_USES_platform "")
set(VORENTA_LAYER_USES_widgets platform)
set(VORENTA_LAYER_USES_protocol platform)
set(VORENTA_LAYER_USES_bridge platform protocol)
set(VORENTA_LAYER_USES_front platform widgets protocol bridge)
set(VORENTA_LAYER_USES_program platform widgets protocol bridge front)

function(vorenta_layer layer)
  if(NOT layer IN_LIST VORENTA_LAYERS)
    message(FATAL_ERROR "No layer named ${layer}")
  endif()
  foreach(target ${ARGN})
    set_property(TARGET ${target} PROPERTY VORENTA_LAYER ${layer})
    set_property(GLOBAL APPEND PROPERTY VORENTA_LAYERED_TARGETS ${target})
  endforeach()
endfunction()

function(vorenta_check_layers)
  get_property(targets GLOBAL PROPERTY VORENTA_LAYERED_TARGETS)
  foreach(target ${targets})
    get_target_property(layer ${target} VORENTA_LAYER)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link ${links} ${interface_links})
      if(NOT TARGET ${link})
        continue()
      endif()
      get_target_property(linked_layer ${link} VORENTA_LAYER)
      if(linked_layer AND NOT linked_layer STREQUAL layer
         AND NOT linked_layer IN_LIST VORENTA_LAYER_USES_${layer})
        message(FATAL_ERROR "${target} (layer ${layer}) links ${link} (layer ${linked_layer})")
      endif()
    endforeach()
  endforeach()
endfunction()
