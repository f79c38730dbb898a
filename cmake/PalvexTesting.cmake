include(GoogleTest)

# palvex_add_tests(<library label> <link target...>)
# Every tests/<group>/<name>_test.cpp of the calling folder becomes one test
# program, registered with CTest under two labels: the library and <group>.
function(palvex_add_tests library_label)
  set(link_targets ${ARGN})
  file(GLOB test_groups LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/tests
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  foreach(group IN LISTS test_groups)
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/${group})
      continue()
    endif()
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}/*_test.cpp)
    file(GLOB helper_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}/helpers/*.cpp)
    # The group's helpers are compiled once and linked into each of its tests.
    set(helpers_target)
    if(helper_sources)
      set(helpers_target ${library_label}_${group}_helpers)
      add_library(${helpers_target} OBJECT ${helper_sources})
      target_include_directories(${helpers_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}
                                 ${PROJECT_SOURCE_DIR}/testing/include)
      target_link_libraries(${helpers_target} PRIVATE ${link_targets} palvex_testing GTest::gtest GTest::gmock)
    endif()
    foreach(source IN LISTS test_sources)
      get_filename_component(stem ${source} NAME_WE)
      set(target ${library_label}_${group}_${stem})
      add_executable(${target} ${source})
      if(helpers_target)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${helpers_target}>)
      endif()
      target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}
                                 ${PROJECT_SOURCE_DIR}/testing/include)
      target_link_libraries(${target} PRIVATE ${link_targets} palvex_testing GTest::gtest GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${target} TEST_LIST ${target}_TESTS DISCOVERY_TIMEOUT 60)
      # Labels with two entries cannot pass through gtest_discover_tests'
      # PROPERTIES, so a second include file sets them on the discovered list.
      set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
      file(WRITE ${label_script}
        "if(${target}_TESTS)\n"
        "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${library_label};${group}\")\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
    endforeach()
  endforeach()
endfunction()
