# norvik_module(<name> [DEPENDS libs...] [TEST_DEPENDS libs...])
#
# Builds the folder's sources (every *.cpp that is not test code) into the static library
# norvik_<name>, and its test code (*_test.cpp and *_testutil.cpp) into the test executable
# <name>_tests, whose tests CTest runs one by one.
#
# The libraries of the engine's and the platform's folders (engine/..., platform/...) are
# installed with their headers (test helpers' headers excepted) and exported as norvik::<name>
# in the package config (cmake/NorvikConfig.cmake.in), so that another CMake project can
# find_package(Norvik); those that link Qt stay out, so that the package needs no Qt.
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
  target_include_directories(norvik_${name} PUBLIC
                             "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
                             "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/norvik>")
  target_compile_features(norvik_${name} PUBLIC cxx_std_20)
  target_link_libraries(norvik_${name} PUBLIC ${ARG_DEPENDS} Threads::Threads)
  if(NORVIK_FUZZ_INSTRUMENT)
    target_compile_options(norvik_${name} PRIVATE ${NORVIK_FUZZ_INSTRUMENT})
  endif()
  if(NORVIK_SANITIZE)
    # Instrumented code links only into instrumented programs, installed ones included.
    target_link_options(norvik_${name} INTERFACE -fsanitize=address,undefined)
  endif()

  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${dir}")
  set(uses_qt FALSE)
  foreach(dep ${ARG_DEPENDS})
    if(dep MATCHES "^Qt" OR dep STREQUAL "norvik_ui")
      set(uses_qt TRUE)
    endif()
  endforeach()
  if(folder MATCHES "^(engine|platform)/" AND NOT uses_qt)
    set_target_properties(norvik_${name} PROPERTIES EXPORT_NAME ${name})
    install(TARGETS norvik_${name} EXPORT NorvikTargets
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    file(GLOB headers CONFIGURE_DEPENDS "${dir}/*.h")
    list(FILTER headers EXCLUDE REGEX "_testutil\\.h$")
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norvik/${folder})
  endif()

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
