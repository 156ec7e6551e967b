# One ctest entry for each test function of a QtTest program, as
# gtest_discover_tests gives each GoogleTest case:
#
#   vestrel_qt_test_cases(<target> [PREFIX <name>] [ENVIRONMENT <var=value>...] [TIMEOUT <seconds>])
#
# After each build the program lists its functions (-functions); the list
# becomes <prefix>.<function> tests (prefix: the target's name unless given),
# each running the program with that function's name alone.
function(vestrel_qt_test_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;TIMEOUT" "ENVIRONMENT")
  if(NOT arg_PREFIX)
    set(arg_PREFIX ${target})
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(cases ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D PREFIX=${arg_PREFIX} -D OUTPUT=${cases}
            "-D ENVIRONMENT=${arg_ENVIRONMENT}" -D TIMEOUT=${arg_TIMEOUT}
            -P ${PROJECT_SOURCE_DIR}/cmake/QtTestCasesList.cmake
    BYPRODUCTS ${cases}
    VERBATIM)
  # Until the program is built, one test says so (as gtest_discover_tests does).
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include}
       "if(EXISTS [=[${cases}]=])\n"
       "  include([=[${cases}]=])\n"
       "else()\n"
       "  add_test([=[${arg_PREFIX}_NOT_BUILT]=] [=[${arg_PREFIX}_NOT_BUILT]=])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
