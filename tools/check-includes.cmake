# Fails when a file of a lower folder of src/ includes a header of a higher one.
# Usage: cmake -DROOT=<src folder> -P check-includes.cmake
#
# The folders depend one way:
#   app -> parcels -> registers, operators -> notify -> devices -> core -> stores -> platform
# A folder may include its own headers and those of the folders below it; registers and
# operators stand side by side and do not include each other; platform includes platform only.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the src folder to check) is not set")
endif()

set(allowed_platform platform)
set(allowed_stores stores platform)
set(allowed_core core stores platform)
set(allowed_devices devices core stores platform)
set(allowed_notify notify devices core stores platform)
set(allowed_operators operators notify devices core stores platform)
set(allowed_registers registers notify devices core stores platform)
set(allowed_parcels parcels registers operators notify devices core stores platform)
set(allowed_app app parcels registers operators notify devices core stores platform)
set(folders platform stores core devices notify operators registers parcels app)

set(violations "")
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" folder "${file}")
  list(FIND folders "${folder}" known)
  if(known EQUAL -1)
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" target "${header}")
    list(FIND folders "${target}" is_folder)
    if(is_folder EQUAL -1 OR NOT header MATCHES "/")
      continue() # a generated form header or a system-style include
    endif()
    list(FIND allowed_${folder} "${target}" ok)
    if(ok EQUAL -1)
      string(APPEND violations "\n  ${file}: includes \"${header}\" (${folder} may not depend on ${target})")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the folders' dependency order:${violations}")
endif()
message(STATUS "Include order: every folder depends only on folders below it")
