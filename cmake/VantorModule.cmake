# One library per module folder. Its sources are every .cpp under the folder (globbed, so a new
# file builds without a CMake edit); DEPS are the modules (and outside libraries) its headers
# need, PRIVATE what only its sources need. The module is the folder's path under src/; its row of
# scripts/layering.txt names the modules it includes, and its library links exactly their
# libraries (vantor_check_edges stops the configuration otherwise), so that an include the table
# does not allow fails at link time too. FOLDERS adds the sources of other folders (paths under
# src/) that the table declares part of this module (`folder = module`).
#
#   vantor_module(vantor_files DEPS vantor_base vantor_platform_system PRIVATE OpenSSL::Crypto)
#
# A folder with no sources yet gives an INTERFACE library with the same edges.
function(vantor_module name)
  cmake_parse_arguments(PARSE_ARGV 1 _m "" "" "DEPS;PRIVATE;FOLDERS")
  file(RELATIVE_PATH _module ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_folder ${_m_FOLDERS})
    vantor_table_module(_owner ${_folder})
    if(NOT _owner STREQUAL _module)
      message(FATAL_ERROR "${name}: scripts/layering.txt does not declare ${_folder} part of ${_module}")
    endif()
    file(GLOB_RECURSE _more CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${_folder}/*.cpp)
    list(APPEND _sources ${_more})
  endforeach()
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${_m_DEPS} PRIVATE vantor_warnings ${_m_PRIVATE})
    # Most of the back end's sources reach the JSON reader's header through their own headers.
    vantor_precompile(${name} nlohmann/json.hpp)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${_m_DEPS} ${_m_PRIVATE})
  endif()
  vantor_check_edges(${name} ${_module})
endfunction()

# The module a folder (a path under src/, or squadcomm) belongs to by scripts/layering.txt: the
# folder itself, or the module a `folder = module` line puts it in.
function(vantor_table_module out folder)
  set(${out} ${folder} PARENT_SCOPE)
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/layering.txt _lines REGEX "=")
  foreach(_line ${_lines})
    if(_line MATCHES "^[ \t]*([^ \t#=]+)[ \t]*=[ \t]*([^ \t#]+)" AND CMAKE_MATCH_1 STREQUAL folder)
      set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# Marks `target` as the library of `module` and stops the configuration unless the module
# libraries it links (publicly or not) are those of the module's row in scripts/layering.txt. A
# library of a module is known by its VANTOR_MODULE property, which this sets; the platform
# layer's four parts and the voice module's two belong to their module. A PART of a module, one
# of the libraries a module is split into, links no module beyond its row but may leave some out.
#
#   vantor_check_edges(vantor_voice_data voice PART)
function(vantor_check_edges target module)
  cmake_parse_arguments(PARSE_ARGV 2 _e "PART" "" "")
  set_property(TARGET ${target} PROPERTY VANTOR_MODULE ${module})
  set(_row)
  set(_found FALSE)
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/layering.txt _lines REGEX ":")
  foreach(_line ${_lines})
    string(REGEX REPLACE "#.*" "" _line "${_line}")
    if(_line MATCHES "^[ \t]*([^ \t:]+)[ \t]*:(.*)$" AND CMAKE_MATCH_1 STREQUAL module)
      string(REGEX MATCHALL "[^ \t]+" _row "${CMAKE_MATCH_2}")
      set(_found TRUE)
    endif()
  endforeach()
  if(NOT _found)
    message(FATAL_ERROR "${target}: scripts/layering.txt has no row for ${module}")
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(_links ${target} LINK_LIBRARIES)
  endif()
  set(_linked)
  foreach(_link ${_links})
    if(NOT TARGET ${_link} OR _link STREQUAL "vantor_warnings")
      continue()
    endif()
    get_target_property(_of ${_link} VANTOR_MODULE)
    if(_of)
      if(NOT _of STREQUAL module)
        list(APPEND _linked ${_of})
      endif()
    elseif(_link MATCHES "^vantor_")
      message(FATAL_ERROR "${target} links ${_link}, which is no module's library: link the libraries "
        "of the modules that ${module}'s row in scripts/layering.txt names")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _linked)
  set(_extra ${_linked})
  list(REMOVE_ITEM _extra ${_row})
  set(_missing ${_row})
  if(_linked)
    list(REMOVE_ITEM _missing ${_linked})
  endif()
  if(_e_PART)
    set(_missing)
  endif()
  if(_extra OR _missing)
    message(FATAL_ERROR "${target} links the libraries of [${_linked}], but ${module}'s row in "
      "scripts/layering.txt names [${_row}]: extra [${_extra}], missing [${_missing}]")
  endif()
endfunction()

# Precompiled headers: the heavy third-party headers that most sources of a target reach, parsed
# once per build instead of once per source (nlohmann's header costs a few CPU seconds each
# time, GoogleTest's and GoogleMock's more). C++ sources only.
#
# Targets of one kind (static library or program) asking for the same headers share one
# precompiled header: the first such target compiles it and the others reuse it (REUSE_FROM).
# The kind is part of the key because GCC takes a precompiled header only with the -fPIC or -fPIE
# it was made with; the macros the targets differ in (the test helpers' paths, Boost's and WebRTC's
# settings) are ones the shared headers never read, so GCC accepts the header for all of them.
#
#   vantor_precompile(vantor_files nlohmann/json.hpp)
function(vantor_precompile target)
  if(NOT VANTOR_PCH)
    return()
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${_type}_${ARGN}" _family)
  get_property(_owner GLOBAL PROPERTY VANTOR_PCH_OWNER_${_family})
  if(_owner)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${_owner})
    return()
  endif()
  set_property(GLOBAL PROPERTY VANTOR_PCH_OWNER_${_family} ${target})
  set(_headers)
  foreach(_header ${ARGN})
    list(APPEND _headers "$<$<COMPILE_LANGUAGE:CXX>:<${_header}>>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()

# A program made of every object of `target` and nothing but the libraries `target` links, built
# with everything else: a call of a function that the target's libraries don't define (one that a
# source declares by hand instead of including the header of a module its row doesn't name) then
# fails the build at link time, even when every program that uses the target links the library
# that defines it.
#
#   vantor_links_alone(vantor_ui_voice)
function(vantor_links_alone target)
  set(_main ${CMAKE_BINARY_DIR}/generated/links_alone_main.cpp)
  if(NOT EXISTS ${_main})
    file(WRITE ${_main} "int main() { return 0; }\n")
  endif()
  add_executable(${target}_links_alone ${_main} ${ARGN})
  target_link_libraries(${target}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
endfunction()
