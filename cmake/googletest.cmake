# GoogleTest built from Debian's sources in /usr/src/googletest, for a
# cross build: Debian's libgtest-dev holds the build machine's libraries
# only. Defines the targets that find_package(GTest) would.
set(tally_gtest_src /usr/src/googletest)
if(NOT EXISTS ${tally_gtest_src}/CMakeLists.txt)
  set(GTest_FOUND FALSE)
  return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# GoogleTest's own code is not held to this project's -Werror.
get_directory_property(tally_saved_options COMPILE_OPTIONS)
list(REMOVE_ITEM tally_saved_options -Werror)
get_directory_property(tally_all_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tally_saved_options}")
add_subdirectory(${tally_gtest_src} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tally_all_options}")
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
set(GTest_FOUND TRUE)
