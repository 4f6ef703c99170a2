# Our own code builds with every warning as an error; third-party headers come in as SYSTEM
# through their imported targets, so their warnings do not count.
function(tn_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A GoogleTest executable registered with CTest under one label.
#   tn_add_gtest(NAME name LABEL unit|integration|e2e SOURCES ... LIBS ... [OWN_MAIN] [PROPERTIES ...])
# OWN_MAIN: the sources bring their own main() (for example to initialise GTK first).
function(tn_add_gtest)
  cmake_parse_arguments(T "OWN_MAIN" "NAME;LABEL" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tn_strict(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} ${T_PROPERTIES})
endfunction()
