# Builds two programs of one planted view and reads what the linker said: the one with nothing but
# the views' own libraries must fail on the planted call, the one that adds the voice operations
# must link (so that the failure is the missing edge and nothing else).
#
#   cmake -DBUILD=<build folder> -DREFUSED=<target> -DLINKED=<target> -DSYMBOL=<name> -P expect_link.cmake
foreach(_var BUILD REFUSED LINKED SYMBOL)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "expect_link.cmake needs -D${_var}=...")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${LINKED}
  RESULT_VARIABLE _linked OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _linked EQUAL 0)
  message(FATAL_ERROR "${LINKED} should link, but:\n${_out}${_err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${REFUSED}
  RESULT_VARIABLE _refused OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(_refused EQUAL 0)
  message(FATAL_ERROR "${REFUSED} linked, though its planted call of ${SYMBOL} has no library to link to")
endif()
string(FIND "${_out}${_err}" "undefined reference to `${SYMBOL}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "${REFUSED} failed, but not on ${SYMBOL}:\n${_out}${_err}")
endif()
message(STATUS "${REFUSED} is refused at link time: undefined reference to ${SYMBOL}")
