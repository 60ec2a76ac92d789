# Fails when code under src/ reaches a widget by the designer's numbered default name
# (ui->CheckBox8, ui->Label12, ui->SG1, ui->Timer1, ui->Action3): such a name says nothing of
# what the widget holds. A designer default is a capitalised class name followed by digits;
# our own names begin with a lowercase prefix (cbWydanieDodaj, sgPaczki, tmrOdswiez).
# Usage: cmake -DROOT=<src folder> -P check-designer-names.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the src folder to check) is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(numbered "(^|[^A-Za-z0-9_])ui->[A-Z][A-Za-z_]*[0-9]+([^A-Za-z0-9_]|$)")

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
list(SORT files)
set(found "")
foreach(file ${files})
  file(STRINGS ${ROOT}/${file} lines REGEX "${numbered}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${file}: ${line}")
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "A widget reached by the designer's numbered name (name it after what it holds):${found}")
endif()
message(STATUS "No numbered designer names reached through ui->")
