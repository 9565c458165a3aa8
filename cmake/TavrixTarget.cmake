# Common settings for every target of the suite.
function(tavrix_settings target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  if(TAVRIX_SANITIZE)
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(TAVRIX_SANITIZE_THREAD)
    target_compile_options(${target} PUBLIC -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# A library of one folder: sources in src/, public headers in include/<name>/.
# Only targets that link it see its headers, so a wrong include fails the build.
# PUBLIC_DEPENDS are the targets its public headers include, and pass on to
# whoever links it; DEPENDS are for its sources alone.
function(tavrix_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPENDS;DEPENDS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPENDS} PRIVATE ${ARG_DEPENDS})
  tavrix_settings(${target})
endfunction()

# A test program: GoogleTest, discovered by ctest, run with a registry file
# of its own so no test touches the user's settings.
function(tavrix_test target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_environment.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  tavrix_settings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(labels unit)
  if(ARG_LABEL)
    set(labels ${ARG_LABEL})
  endif()
  # Paths the tests need come in as definitions (tests/support/test_paths.h,
  # test_environment.cpp); ctest's environment carries only the registry file,
  # since gtest_discover_tests keeps just one ENVIRONMENT entry.
  target_compile_definitions(${target} PRIVATE
    TAVRIX_TEST_BIN="${CMAKE_BINARY_DIR}/bin"
    TAVRIX_TEST_SOURCE="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}"
               ENVIRONMENT "TAVRIX_REGISTRY=${CMAKE_BINARY_DIR}/tests/registry-${target}.sqlite3")
endfunction()
