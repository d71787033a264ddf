# Builds gui_protocol_tests with ThreadSanitizer in BUILD_DIR and runs it.
# Every report of ThreadSanitizer fails the run.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
          -DTOKIWAZA_TSAN=ON
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the ThreadSanitizer build failed")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target gui_protocol_tests
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building gui_protocol_tests with ThreadSanitizer failed")
endif()
set(ENV{TSAN_OPTIONS} "halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=${SUPPRESSIONS}")
execute_process(
  COMMAND ${BUILD_DIR}/gui_protocol_tests
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gui_protocol_tests under ThreadSanitizer: exit status ${result}")
endif()
