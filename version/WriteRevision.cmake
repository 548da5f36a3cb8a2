# cmake -DSOURCE_DIR=... -DOUTPUT=... -P WriteRevision.cmake
# Writes OUTPUT defining SHOP_SOURCE_REVISION: the commit (12 hex digits), "-modified" when tracked
# files differ from it, "unknown" outside a git checkout. OUTPUT keeps its time stamp when unchanged.
set(revision "unknown")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND head)
    set(revision ${head})
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND changes)
      string(APPEND revision "-modified")
    endif()
  endif()
endif()
set(text "#pragma once\n#define SHOP_SOURCE_REVISION \"${revision}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
