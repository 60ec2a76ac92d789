# Fails when a window folder of src/ holds SQL text: the windows call the stores, which alone
# write statements. A string literal that begins with select, insert, update or delete (in any
# case, also a raw string) counts as SQL.
# Usage: cmake -DROOT=<src folder> -P check-sql.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the src folder to check) is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(folders app parcels registers operators notify)
# CMake's expressions know no case-insensitive match: each letter in both cases.
set(keyword "([Ss][Ee][Ll][Ee][Cc][Tt]|[Ii][Nn][Ss][Ee][Rr][Tt]|[Uu][Pp][Dd][Aa][Tt][Ee]|[Dd][Ee][Ll][Ee][Tt][Ee])")
set(literal "\"(\\()?[ \t]*${keyword}([^A-Za-z0-9_]|$)")

set(found "")
foreach(folder ${folders})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  list(SORT files)
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} lines REGEX "${literal}")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${file}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "SQL text in a window folder (move it to a store in src/stores):${found}")
endif()
message(STATUS "No SQL text in the window folders")
