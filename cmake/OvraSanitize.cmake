# OVRA_SANITIZE: the sanitizers every target is built with, comma-separated as
# the compilers spell them (address,undefined). Applied to the whole build, not
# per target: instrumented and plain objects must not meet in one program.
set(OVRA_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined (empty: none)")

# The fuzzers always run under ASan and UBSan.
if(OVRA_BUILD_FUZZERS AND OVRA_SANITIZE STREQUAL "")
  set(OVRA_SANITIZE address,undefined)
endif()

if(NOT OVRA_SANITIZE STREQUAL "")
  string(REPLACE "," ";" ovra_sanitizers "${OVRA_SANITIZE}")
  if(MSVC)
    if(NOT ovra_sanitizers STREQUAL "address")
      message(FATAL_ERROR "OVRA_SANITIZE=${OVRA_SANITIZE}: MSVC offers only address")
    endif()
    add_compile_options(/fsanitize=address)
  else()
    add_compile_options(-fsanitize=${OVRA_SANITIZE} -fno-omit-frame-pointer)
    if("undefined" IN_LIST ovra_sanitizers)
      # Undefined behaviour stops the program, so that a test or fuzz run fails on it.
      add_compile_options(-fno-sanitize-recover=undefined)
      if(NOT OVRA_BUILD_FUZZERS)
        # Except the vptr check, which stops only under UBSAN_OPTIONS=halt_on_error=1
        # (the unit tests set it): a report that stops at once cannot be
        # suppressed, and JavaScriptCore needs one (tests/unit/sanitizer/).
        add_compile_options(-fsanitize-recover=vptr)
      endif()
    endif()
    add_link_options(-fsanitize=${OVRA_SANITIZE})
  endif()
endif()
