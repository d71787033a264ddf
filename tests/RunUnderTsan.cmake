# Builds one test program with ThreadSanitizer in BUILD_DIR and runs it.
# Every report of ThreadSanitizer fails the run.
#   -DSOURCE_DIR= -DBUILD_DIR= -DGENERATOR= -DCXX_COMPILER= -DTARGET=
#   -DWERROR=ON|OFF (as the build that runs it)
#   [-DCONFIGURE_ARGS=...] (a ;-list) [-DSUPPRESSIONS=file]
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
          -DTOKIWAZA_TSAN=ON -DTOKIWAZA_WERROR=${WERROR} ${CONFIGURE_ARGS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the ThreadSanitizer build failed")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building ${TARGET} with ThreadSanitizer failed")
endif()
set(options "halt_on_error=1 exitcode=66 second_deadlock_stack=1")
if(SUPPRESSIONS)
  string(APPEND options " suppressions=${SUPPRESSIONS}")
endif()
set(ENV{TSAN_OPTIONS} "${options}")
execute_process(
  COMMAND ${BUILD_DIR}/${TARGET}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET} under ThreadSanitizer: exit status ${result}")
endif()
