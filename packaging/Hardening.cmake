# Debian's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on, for every build but the sanitizer ones: the package
# is made from the plain build (README), so what it ships is hardened the way
# a Debian package build hardens it. Only the hardening part of the flags is
# taken (no -g, -O or prefix maps: the build type keeps those), and
# _FORTIFY_SOURCE only where the build type optimizes, since glibc's checked
# functions need the optimizer. Programs are position-independent.
option(TOKIWAZA_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(TOKIWAZA_HARDENING AND NOT TOKIWAZA_SANITIZE AND NOT TOKIWAZA_TSAN)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (dpkg-dev) is needed for the hardened build; "
                        "-DTOKIWAZA_HARDENING=OFF builds without")
  endif()
  set(optimizing "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag ${flags})
      if(flag MATCHES "^-(g|O)" OR flag MATCHES "^-f(file|debug|macro)-prefix-map=")
        continue()
      endif()
      if(kind STREQUAL "LDFLAGS")
        add_link_options(${flag})
      elseif(flag MATCHES "^-D_FORTIFY_SOURCE")
        add_compile_options($<${optimizing}:${flag}>)
      elseif(kind STREQUAL "CPPFLAGS")
        add_compile_options(${flag})
      elseif(kind STREQUAL "CXXFLAGS")
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
      else()
        add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
      endif()
    endforeach()
  endforeach()
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
