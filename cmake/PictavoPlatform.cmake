# Platform choices shared by every target: which build this is, the real zlib,
# libdeflate, bzip2 and zxcvbn libraries, GoogleTest, and the test helper.

option(PICTAVO_BUILD_TESTS "Build the test programs" ON)

if(WIN32)
  # win32 is the shipped build (i686); win64 (x86_64) is a test build for
  # machines whose kernel refuses 32-bit programs.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PICTAVO_PLATFORM win64)
    set(PICTAVO_MINGW_TRIPLE x86_64-w64-mingw32)
    set(PICTAVO_MINGW_ARCH x86_64)
  else()
    set(PICTAVO_PLATFORM win32)
    set(PICTAVO_MINGW_TRIPLE i686-w64-mingw32)
    set(PICTAVO_MINGW_ARCH i686)
  endif()
  # Off where this machine cannot run the build's programs (a 32-bit build on
  # a kernel without 32-bit support): the programs are built and checked as
  # files, and no test runs one.
  option(PICTAVO_WINDOWS_RUNS "This machine runs the build's programs under Wine" ON)
  if(NOT PICTAVO_WINDOWS_RUNS)
    set(PICTAVO_BUILD_TESTS OFF CACHE BOOL "Build the test programs" FORCE)
  endif()
  # Statically linked: the binaries import system DLLs only.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  set(PICTAVO_BZIP2_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/bzip2-${PICTAVO_MINGW_ARCH}" CACHE PATH "cross-built libbz2")
  add_library(BZip2::BZip2 STATIC IMPORTED)
  set_target_properties(BZip2::BZip2 PROPERTIES
    IMPORTED_LOCATION "${PICTAVO_BZIP2_PREFIX}/lib/libbz2.a"
    INTERFACE_INCLUDE_DIRECTORIES "${PICTAVO_BZIP2_PREFIX}/include")
  set(PICTAVO_LIBDEFLATE_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/libdeflate-${PICTAVO_MINGW_ARCH}" CACHE PATH "cross-built libdeflate")
  add_library(Libdeflate::Libdeflate STATIC IMPORTED)
  set_target_properties(Libdeflate::Libdeflate PROPERTIES
    IMPORTED_LOCATION "${PICTAVO_LIBDEFLATE_PREFIX}/lib/libdeflate.a"
    INTERFACE_INCLUDE_DIRECTORIES "${PICTAVO_LIBDEFLATE_PREFIX}/include")
  # The password strength estimator, its dictionaries compiled in.
  set(PICTAVO_ZXCVBN_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/zxcvbn-${PICTAVO_MINGW_ARCH}" CACHE PATH "cross-built libzxcvbn")
  add_library(Zxcvbn::Zxcvbn STATIC IMPORTED)
  set_target_properties(Zxcvbn::Zxcvbn PROPERTIES
    IMPORTED_LOCATION "${PICTAVO_ZXCVBN_PREFIX}/lib/libzxcvbn.a"
    INTERFACE_INCLUDE_DIRECTORIES "${PICTAVO_ZXCVBN_PREFIX}/include")
  add_library(ZLIB::ZLIB STATIC IMPORTED)
  set_target_properties(ZLIB::ZLIB PROPERTIES
    IMPORTED_LOCATION "/usr/${PICTAVO_MINGW_TRIPLE}/lib/libz.a"
    INTERFACE_INCLUDE_DIRECTORIES "/usr/${PICTAVO_MINGW_TRIPLE}/include")
else()
  set(PICTAVO_PLATFORM native)
  find_package(ZLIB REQUIRED)
  find_package(BZip2 REQUIRED)
  # Debian's libdeflate-dev ships neither a CMake package nor a module here.
  find_path(PICTAVO_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
  find_library(PICTAVO_LIBDEFLATE_LIBRARY deflate REQUIRED)
  add_library(Libdeflate::Libdeflate UNKNOWN IMPORTED)
  set_target_properties(Libdeflate::Libdeflate PROPERTIES
    IMPORTED_LOCATION "${PICTAVO_LIBDEFLATE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${PICTAVO_LIBDEFLATE_INCLUDE}")
  # Debian's libzxcvbn-dev: the estimator with its dictionaries compiled in,
  # no CMake package either. The shared library: the package's static archive
  # is built without -fPIC and cannot go into position-independent programs.
  find_path(PICTAVO_ZXCVBN_INCLUDE zxcvbn.h REQUIRED)
  find_library(PICTAVO_ZXCVBN_LIBRARY zxcvbn REQUIRED)
  add_library(Zxcvbn::Zxcvbn UNKNOWN IMPORTED)
  set_target_properties(Zxcvbn::Zxcvbn PROPERTIES
    IMPORTED_LOCATION "${PICTAVO_ZXCVBN_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${PICTAVO_ZXCVBN_INCLUDE}")
endif()

if(PICTAVO_BUILD_TESTS)
  # GoogleTest from Debian's sources, built with this build's compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

# pictavo_add_test(NAME LABEL SOURCES... LIBS ...)
# One test program per subsystem area; the CTest name carries the build
# (native, win32 or win64) so that every build can run under one ctest.
function(pictavo_add_test name label)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  add_test(NAME ${PICTAVO_PLATFORM}.${name} COMMAND ${name})
  set_tests_properties(${PICTAVO_PLATFORM}.${name} PROPERTIES
    LABELS "${label}"
    ENVIRONMENT "PICTAVO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
endfunction()
