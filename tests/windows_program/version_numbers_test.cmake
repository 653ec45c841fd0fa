# cmake -P: the version resource's fixed numbers for each kind of version text.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/windows_version.cmake)
set(cases
  "1.0.0=1,0,0,0"
  "2.13.7=2,13,7,0"
  "v3.1.2=3,1,2,0"
  "1.2=1,2,0,0"
  "4=4,0,0,0"
  "1.2.3-beta+7=1,2,3,0"
  "1.2.3.9=1,2,3,0"
  "dev=0,0,0,0"
  "65535.0.1=65535,0,1,0")
foreach(case IN LISTS cases)
  string(REPLACE "=" ";" parts "${case}")
  list(GET parts 0 text)
  list(GET parts 1 wanted)
  brikolt_version_numbers("${text}" got)
  if(NOT got STREQUAL wanted)
    message(SEND_ERROR "'${text}' gives ${got}, expected ${wanted}")
  endif()
endforeach()
