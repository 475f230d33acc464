# Unit tests are GoogleTest programs registered one test case per CTest entry.
find_package(GTest REQUIRED)
include(GoogleTest)

# velmora_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                  [PROPERTIES <ctest properties...>])
function(velmora_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Tests include their shared pieces by their path from the project root.
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300 ${T_PROPERTIES})
endfunction()
