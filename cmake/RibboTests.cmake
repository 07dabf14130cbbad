include(GoogleTest)

# ribbo_add_tests(<layer> <folder> LIBS <libs...> [LABELS <labels...>])
# Every <folder>/*_test.cpp becomes one test program <layer>_<name>, linked with
# gtest_main and the given libraries, registered with CTest under the layer's label.
function(ribbo_add_tests layer folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${layer}_${name})
    add_executable(${exe} ${src})
    ribbo_warnings(${exe})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${exe} PRIVATE
      RIBBO_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
      RIBBO_ASSET_DIR="${RIBBO_ASSET_DIR}")
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS "${layer};${ARG_LABELS}" TIMEOUT 600)
  endforeach()
endfunction()
