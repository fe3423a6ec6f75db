# norvik_module(<name> [DEPENDS libs...] [TEST_DEPENDS libs...])
#
# Builds the folder's sources (every *.cpp that is not test code) into the static library
# norvik_<name>, and its test code (*_test.cpp and *_testutil.cpp) into the test executable
# <name>_tests, whose tests CTest runs one by one.
function(norvik_module name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB test_sources CONFIGURE_DEPENDS "${dir}/*_test.cpp" "${dir}/*_testutil.cpp")
  list(REMOVE_ITEM sources ${test_sources} "")
  if(NOT sources)
    return()  # the folder has no code yet
  endif()

  add_library(norvik_${name} STATIC ${sources})
  target_include_directories(norvik_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(norvik_${name} PUBLIC ${ARG_DEPENDS} Threads::Threads)

  if(NORVIK_BUILD_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE norvik_${name} ${ARG_TEST_DEPENDS}
                          GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
                               NORVIK_TEST_DATA_DIR="${dir}/testdata")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS ${name})
  endif()
endfunction()
