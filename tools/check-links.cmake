# Fails when a library that must stay free of windows brings in Qt Widgets or the dialog layer.
# Usage: cmake -DLIST=<file written by kalm_write_link_closures> -P check-links.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT LIST)
  message(FATAL_ERROR "LIST (the file of link closures) is not set")
endif()
if(NOT EXISTS ${LIST})
  message(FATAL_ERROR "${LIST} does not exist: configure the build again")
endif()

set(forbidden Qt6::Widgets Qt::Widgets kalm_platform_ui)

set(violations "")
file(STRINGS ${LIST} lines)
foreach(line ${lines})
  if(NOT line MATCHES "^([^:]+):(.*)$")
    continue()
  endif()
  set(target "${CMAKE_MATCH_1}")
  separate_arguments(libs UNIX_COMMAND "${CMAKE_MATCH_2}")
  foreach(lib ${forbidden})
    if(lib IN_LIST libs)
      string(APPEND violations "\n  ${target} links ${lib}")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A library that must not show windows links them:${violations}")
endif()
message(STATUS "The libraries free of windows link no Qt Widgets nor the dialog layer")
