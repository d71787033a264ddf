# Run by cpack on the staged tree before it packs it: the programs lose the
# .comment and .note sections, which Debian's packages do not carry (the
# build id note stays).
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/tokiwaza/tokiwaza-*")
if(NOT programs)
  message(FATAL_ERROR "no program found to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_TOKIWAZA_STRIP} --remove-section=.comment
                          --remove-section=.note ${program}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
