# Fails when a C++ file is not formatted as .clang-format asks.
# Usage: cmake -DCLANG_FORMAT=<program> -DROOT=<folder> -DDIRS=<dir>,<dir>,... \
#              [-DPATTERNS=<glob>,<glob>,...] -P check-format.cmake
# DIRS are relative to ROOT; PATTERNS default to the C++ sources and headers.
cmake_minimum_required(VERSION 3.25)

if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format was not found when the build was configured (tools/install-deps installs it)")
endif()
if(NOT ROOT OR NOT DIRS)
  message(FATAL_ERROR "ROOT and DIRS (the folders to check) must be set")
endif()
if(NOT PATTERNS)
  set(PATTERNS "*.cpp,*.h")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
string(REPLACE "," ";" DIRS "${DIRS}")
string(REPLACE "," ";" PATTERNS "${PATTERNS}")

set(globs "")
foreach(dir ${DIRS})
  foreach(pattern ${PATTERNS})
    list(APPEND globs ${ROOT}/${dir}/${pattern})
  endforeach()
endforeach()
file(GLOB_RECURSE files ${globs})
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "No files to check under ${ROOT}")
endif()

# clang-format's findings go straight to the output: message() would wrap
# them at its own width, which splits a finding depending on the path's length.
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Files not formatted (run clang-format -i on them); see above")
endif()
message(STATUS "Every C++ file is formatted")
