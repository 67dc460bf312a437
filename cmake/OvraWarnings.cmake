# ovra_target_warnings(<target>)
# The project's warning set on one target, kept PRIVATE so that it never leaks
# into what links the target. Unused parameters are allowed: the seam's
# virtual calls and the callbacks take arguments that many bodies ignore.
# OVRA_WARNINGS_AS_ERRORS makes them errors (CI turns it on); third-party headers come in as
# system headers and stay out of it.
option(OVRA_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)
function(ovra_target_warnings target)
  if(MSVC)
    # /utf-8: the sources and their texts are UTF-8 (C4819 otherwise).
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8 /wd4100
                           $<$<BOOL:${OVRA_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
                           $<$<BOOL:${OVRA_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()

# ovra_warnings_on_all_targets()
# Applies ovra_target_warnings to every target that compiles code, under this
# directory and the ones below, so that a new target cannot be left out.
function(ovra_warnings_on_all_targets)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        ovra_target_warnings(${target})
      endif()
    endforeach()
  endwhile()
endfunction()
