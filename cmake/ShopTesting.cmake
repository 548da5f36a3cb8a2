# shop_add_test(NAME <folder>_<unit>_tests SOURCES ... LIBS ... [QT] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers each of its tests with CTest, labelled with the
# folder (the name's first part: ctest -L link).
#   QT       the tests run under the offscreen Qt platform
#   TIMEOUT  per test (three times as long in sanitizer builds); without it ctest's --timeout applies
# The discovery hands CTest only the first element of a list-valued property, so a test gets one
# environment variable at most; the sanitizer options come from the environment scripts/test sets.
include(GoogleTest)

function(shop_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "QT" "NAME;TIMEOUT" "SOURCES;LIBS")
  if(T_UNPARSED_ARGUMENTS OR NOT T_NAME OR NOT T_SOURCES)
    message(FATAL_ERROR "shop_add_test: NAME and SOURCES are needed (left over: ${T_UNPARSED_ARGUMENTS})")
  endif()
  if(NOT T_NAME MATCHES "^([a-z]+)_[a-z0-9_]+_tests$")
    message(FATAL_ERROR "shop_add_test: '${T_NAME}' is not named <folder>_<unit>_tests")
  endif()
  set(folder ${CMAKE_MATCH_1})

  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})

  set(properties LABELS ${folder})
  if(T_QT)
    list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  if(T_TIMEOUT)
    set(timeout ${T_TIMEOUT})
    if(SHOP_SANITIZE)
      math(EXPR timeout "${timeout} * 3")
    endif()
    list(APPEND properties TIMEOUT ${timeout})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()
