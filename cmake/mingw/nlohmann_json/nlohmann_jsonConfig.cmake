# The build machine's header-only nlohmann/json for the cross build. Its own
# package would put /usr/include on the cross compiler's path, which holds the
# build machine's C library headers; a folder with a link to nlohmann/ alone
# keeps them out.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_nlohmann_dir ${CMAKE_BINARY_DIR}/mingw-include)
  if(NOT EXISTS ${_nlohmann_dir}/nlohmann)
    file(MAKE_DIRECTORY ${_nlohmann_dir})
    file(CREATE_LINK /usr/include/nlohmann ${_nlohmann_dir}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_dir})
endif()
