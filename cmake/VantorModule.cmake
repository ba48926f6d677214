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
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${_m_DEPS})
  endif()
endfunction()
