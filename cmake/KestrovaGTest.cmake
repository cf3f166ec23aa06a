# Registers a GoogleTest program with ctest as one entry per program (or per filter): its cases
# run in one process, which starts once and reads its data once, and a failure still names the
# failing case and its parameter in the output (GoogleTest prints both).
#
#   kestrova_add_gtest(<target> LABELS <labels...>)
#   kestrova_add_gtest(<target> NAME <entry> FILTER <gtest filter> LABELS <labels...>)
# Programs labelled "unit" are also built by the target kestrova_unit_tests, so that a build for
# the unit suite alone (the sanitizer pass) compiles nothing else.
if(NOT TARGET kestrova_unit_tests)
  add_custom_target(kestrova_unit_tests)
endif()
function(kestrova_add_gtest target)
  cmake_parse_arguments(ARG "" "NAME;FILTER" "LABELS" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  set(_filter)
  if(ARG_FILTER)
    set(_filter --gtest_filter=${ARG_FILTER})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${target} --gtest_brief=1 ${_filter})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600)
  if("unit" IN_LIST ARG_LABELS)
    add_dependencies(kestrova_unit_tests ${target})
  endif()
endfunction()
