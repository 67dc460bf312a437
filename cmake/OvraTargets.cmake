# Every unit-test executable, so that a build can make just those
# (`cmake --build <dir> --target ovra_unit_tests`, as the sanitizer run does).
add_custom_target(ovra_unit_tests)

# ovra_unit_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; each TEST becomes its own ctest entry. Under
# OVRA_SANITIZE the executable is one ctest entry instead, run whole: then
# LeakSanitizer sees what a test leaves behind once later tests have run (a
# lone test's leftovers can stay reachable through stale pointers), and the
# sanitizer runtime starts once per program, not once per test.
function(ovra_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE OVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(ovra_unit_tests ${name})
  if(OVRA_SANITIZE STREQUAL "")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "unit;${ARG_LABELS}")
    return()
  endif()
  # Leak checking stays on everywhere; only the tests on a real web view get
  # the toolkit's own findings waved through (tests/unit/sanitizer/).
  set(ubsan "print_stacktrace=1:halt_on_error=1")
  set(environment "")
  if("display" IN_LIST ARG_LABELS)
    set(supp ${PROJECT_SOURCE_DIR}/tests/unit/sanitizer)
    string(APPEND ubsan ":suppressions=${supp}/toolkit.ubsan.supp")
    list(APPEND environment "LSAN_OPTIONS=suppressions=${supp}/toolkit.lsan.supp:print_suppressions=0")
  endif()
  list(APPEND environment "UBSAN_OPTIONS=${ubsan}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "unit;${ARG_LABELS}" ENVIRONMENT "${environment}")
endfunction()
