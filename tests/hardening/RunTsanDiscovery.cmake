# Builds discovery_tests with ThreadSanitizer in BUILD_DIR and runs them:
# among them two threads asking for the discovery controller at once (one
# controller, one catalogue build) and the search whose found list is read
# after it returns. Every report of ThreadSanitizer fails the run.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
          -DTOKIWAZA_TSAN=ON -DTOKIWAZA_GUI=OFF
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the ThreadSanitizer build failed")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target discovery_tests
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building discovery_tests with ThreadSanitizer failed")
endif()
set(ENV{TSAN_OPTIONS} "halt_on_error=1 exitcode=66 second_deadlock_stack=1")
execute_process(
  COMMAND ${BUILD_DIR}/discovery_tests
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "discovery_tests under ThreadSanitizer: exit status ${result}")
endif()
