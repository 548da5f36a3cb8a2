# Warnings, -Werror and the sanitizers, for every target of the tree.
#   SHOP_WERROR    warnings are errors (the debug preset); in optimised builds GCC's known false
#                  positives from the standard headers stay warnings
#   SHOP_SANITIZE  "" (none), "address" (AddressSanitizer with UndefinedBehaviorSanitizer) or
#                  "thread" (ThreadSanitizer); compile and link flags of every target
option(SHOP_WERROR "Treat compiler warnings as errors" OFF)
set(SHOP_SANITIZE "" CACHE STRING "Sanitizers: empty, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE SHOP_SANITIZE PROPERTY STRINGS "" address thread)

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)

if(SHOP_WERROR)
  add_compile_options(-Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports these from inlined standard-library code once it optimises.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overflow>)
  endif()
endif()

if(SHOP_SANITIZE STREQUAL "address")
  set(SHOP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(SHOP_SANITIZE STREQUAL "thread")
  set(SHOP_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT SHOP_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SHOP_SANITIZE must be empty, address or thread, not '${SHOP_SANITIZE}'")
endif()
if(SHOP_SANITIZER_FLAGS)
  add_compile_options(${SHOP_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${SHOP_SANITIZER_FLAGS})
endif()
