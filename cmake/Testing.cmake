# SPDX-License-Identifier: GPL-3.0-or-later
# A test that runs one of the programs as built, with the environment given: its settings and
# data go to a folder of the test's own in the build tree, never the user's. (Test binaries get
# the same from suite::UseTestEnvironment in their main.)
function(suite_add_program_test name program)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ENVIRONMENT;PROPERTIES")
  set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}-home)
  add_test(NAME ${name} COMMAND ${program})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;${arg_ENVIRONMENT}"
    ${arg_PROPERTIES})
endfunction()
