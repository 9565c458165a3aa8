# The Windows build (cmake --preset windows): the core folders, quirn,
# quirnwatch and quirnsim's library, with their tests. The window programs
# need Qt for Windows and are not built here. Included by the top
# CMakeLists.txt when the target system is Windows.
find_package(Threads REQUIRED)

# Windows 7 and later: the API calls the backends use.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
add_compile_options("SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/windows_compat.h")

# Every program opens its files in binary mode (cmake/windows_binmode.c).
function(add_executable name)
  _add_executable(${name} ${ARGN})
  if(NOT "IMPORTED" IN_LIST ARGN AND NOT "ALIAS" IN_LIST ARGN)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows_binmode.c)
  endif()
endfunction()

if(TAVRIX_BUILD_TESTS)
  enable_testing()
  # Debian's GoogleTest sources, built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
endif()

add_subdirectory(platform)
add_subdirectory(serial)
add_subdirectory(sim)
add_subdirectory(device)
add_subdirectory(evaluation)
add_subdirectory(watch)
add_subdirectory(cli)

if(TAVRIX_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
