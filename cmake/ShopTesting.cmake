# shop_add_test(NAME <folder>_<unit>_tests SOURCES ... LIBS ... [QT] [TIMEOUT seconds] [TOGETHER filter])
# Builds one GoogleTest executable and registers each of its tests with CTest, labelled with the
# folder (the name's first part: ctest -L link).
#   QT       the tests run under the offscreen Qt platform
#   TIMEOUT  per test (three times as long in sanitizer builds); without it ctest's --timeout applies
#   TOGETHER the cases this GoogleTest filter matches run in one process, as one CTest test
#            <NAME>_together, sharing what is costly to start (a PostgreSQL cluster); the rest one by one
# The discovery hands CTest only the first element of a list-valued property, so a test gets one
# environment variable at most; the sanitizer options come from the environment scripts/test sets.
include(GoogleTest)

function(shop_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "QT" "NAME;TIMEOUT;TOGETHER" "SOURCES;LIBS")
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
  if(T_TOGETHER)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 TEST_FILTER "-${T_TOGETHER}" PROPERTIES ${properties})
    add_test(NAME ${T_NAME}_together COMMAND ${T_NAME} "--gtest_filter=${T_TOGETHER}")
    set_tests_properties(${T_NAME}_together PROPERTIES ${properties})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
  endif()
endfunction()
