# One library per module folder. Its sources are every .cpp under the folder (globbed, so a new
# file builds without a CMake edit); DEPS are the modules (and outside libraries) its headers
# need, PRIVATE what only its sources need. The modules a folder may include are listed in
# scripts/layering.txt, which the test command checks; DEPS names the same edges.
#
#   vantor_module(vantor_files DEPS vantor_base PRIVATE OpenSSL::Crypto)
#
# A folder with no sources yet gives an INTERFACE library with the same edges.
function(vantor_module name)
  cmake_parse_arguments(PARSE_ARGV 1 _m "" "" "DEPS;PRIVATE")
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${_m_DEPS} PRIVATE vantor_warnings ${_m_PRIVATE})
    # Most of the back end's sources reach the JSON reader's header through their own headers.
    vantor_precompile(${name} nlohmann/json.hpp)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${_m_DEPS})
  endif()
endfunction()

# Precompiled headers: the heavy third-party headers that most sources of a target reach, parsed
# once per target instead of once per source (nlohmann's header costs a few CPU seconds each
# time, GoogleTest's and GoogleMock's more). C++ sources only.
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
  set(_headers)
  foreach(_header ${ARGN})
    list(APPEND _headers "$<$<COMPILE_LANGUAGE:CXX>:<${_header}>>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()
