# Our own code builds with every warning as an error; third-party headers come in as SYSTEM
# through their imported targets, so their warnings do not count.
function(tn_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 at -O3 (the release build) takes members of initialised std::optional and std::string
  # values for uninitialised or overlapping (its known false positives), which would stop a user's
  # build; they stay warnings there, and errors in the builds the tests run.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-error=maybe-uninitialized -Wno-error=restrict>)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A GoogleTest executable registered with CTest under one label, and any further labels.
#   tn_add_gtest(NAME name LABEL unit|integration|e2e [LABELS extra ...] SOURCES ... LIBS ... [OWN_MAIN]
#                [PROPERTIES ...])
# OWN_MAIN: the sources bring their own main() (for example to initialise GTK first).
# LABELS: further labels for every test case, such as `threads` for the tests that ThreadSanitizer
# runs (`./tn sanitizers`).
function(tn_add_gtest)
  cmake_parse_arguments(T "OWN_MAIN" "NAME;LABEL" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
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
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES LABELS ${T_LABEL} ${T_PROPERTIES})
  if(T_LABELS)
    # gtest_discover_tests takes one value per property (a list would be split into further
    # properties), so the whole list is set once the cases are discovered, in a file CTest reads
    # after the discovered ones.
    string(JOIN ";" labels ${T_LABEL} ${T_LABELS})
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${labels_file}
      "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()
