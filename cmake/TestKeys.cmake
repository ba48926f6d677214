# With VANTOR_TEST_KEYS, two Ed25519 key pairs are made once per build folder; their public
# halves become the trusted keys and the private halves stay in the build folder for the tests
# (they sign file lists and launcher updates). Nothing of it is committed.
if(VANTOR_TEST_KEYS)
  set(_dir ${CMAKE_BINARY_DIR}/test-keys)
  file(MAKE_DIRECTORY ${_dir})
  foreach(_n 1 2)
    if(NOT EXISTS ${_dir}/key${_n}.pem)
      execute_process(COMMAND openssl genpkey -algorithm ed25519 -out ${_dir}/key${_n}.pem
        RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "openssl couldn't make a test key")
      endif()
    endif()
    execute_process(COMMAND openssl pkey -in ${_dir}/key${_n}.pem -pubout -outform DER
      -out ${_dir}/key${_n}.pub.der RESULT_VARIABLE _rc)
    file(READ ${_dir}/key${_n}.pub.der _der HEX)
    string(LENGTH "${_der}" _len)
    math(EXPR _start "${_len} - 64")
    string(SUBSTRING "${_der}" ${_start} 64 _hex)
    set(VANTOR_TRUSTED_KEY_${_n} "${_hex}" CACHE STRING "" FORCE)
  endforeach()
  set(VANTOR_TEST_KEY_DIR ${_dir})
endif()
