# Native build: the core over the headless stand-in, the tools and the tests.
include(ExternalProject)
option(ARKIVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ARKIVO_WIN32 "Cross-build the stub and the driver with mingw-w64" ON)
option(ARKIVO_TESTS "Build the unit tests" ON)
option(ARKIVO_BENCH "Build the benchmarks" ON)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
set(ARKIVO_HOST_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(ARKIVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(ZLIB REQUIRED)

# Message table generator, run at build time; its output goes into both builds.
file(GLOB ARKIVO_MSGGEN_SOURCES CONFIGURE_DEPENDS tools/msggen/*.cpp)
add_executable(arkivo-msggen ${ARKIVO_MSGGEN_SOURCES})
target_include_directories(arkivo-msggen PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(arkivo-msggen PRIVATE ${ARKIVO_HOST_WARNINGS})
target_link_libraries(arkivo-msggen PRIVATE ZLIB::ZLIB)
set_target_properties(arkivo-msggen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(ARKIVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${ARKIVO_GENERATED_DIR}/message_data.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ARKIVO_GENERATED_DIR}
  COMMAND arkivo-msggen ${ARKIVO_GENERATED_DIR}/message_data.cpp
  DEPENDS arkivo-msggen
  COMMENT "Generating the embedded message table")
add_custom_target(arkivo-generated DEPENDS ${ARKIVO_GENERATED_DIR}/message_data.cpp)

# The core over platform/host.
file(GLOB ARKIVO_HOST_PLATFORM CONFIGURE_DEPENDS platform/host/*.cpp)
add_library(arkivo-core STATIC
  ${ARKIVO_CORE_SOURCES} ${ARKIVO_HOST_PLATFORM} ${ARKIVO_GENERATED_DIR}/message_data.cpp)
target_include_directories(arkivo-core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(arkivo-core PRIVATE ${ARKIVO_HOST_WARNINGS})
# The decoder's fast loop in a second build for processors with BMI2, chosen
# at load time (GNU ifunc): native x86 Linux only, never the stub.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  set(ARKIVO_HOST_DEFINITIONS ARKIVO_FAST_LOOP_CLONES)
endif()
target_compile_definitions(arkivo-core PRIVATE ${ARKIVO_HOST_DEFINITIONS})

function(arkivo_tool name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${ARKIVO_HOST_WARNINGS})
  target_link_libraries(${name} PRIVATE arkivo-core)
endfunction()

arkivo_tool(arkivo-sfx-host tools/sfx_host.cpp)
arkivo_tool(arkivo-inflate tools/inflate_filter.cpp)
file(GLOB ARKIVO_BUILDER_SOURCES CONFIGURE_DEPENDS tools/sfx_build/*.cpp)
arkivo_tool(arkivo-sfx-build ${ARKIVO_BUILDER_SOURCES})
target_link_libraries(arkivo-sfx-build PRIVATE ZLIB::ZLIB deflate)

# The real stub and the driver, cross-compiled from the same sources.
if(ARKIVO_WIN32)
  ExternalProject_Add(arkivo-win32
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/win32
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
      -DCMAKE_BUILD_TYPE=MinSizeRel
      -DARKIVO_GENERATED_DIR=${ARKIVO_GENERATED_DIR}
      -DARKIVO_BIN_DIR=${ARKIVO_BIN_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS arkivo-generated)
  # The builder carries the stub inside it.
  set(ARKIVO_STUB_FILE ${ARKIVO_BIN_DIR}/arkivo-sfx-stub.exe)
  add_dependencies(arkivo-sfx-build arkivo-win32)
  target_compile_definitions(arkivo-sfx-build PRIVATE ARKIVO_EMBEDDED_STUB="${ARKIVO_STUB_FILE}")
  set_source_files_properties(tools/sfx_build/embedded_stub.cpp PROPERTIES OBJECT_DEPENDS ${ARKIVO_STUB_FILE})

  # The builder for Windows, with the same stub inside it.
  file(GLOB ARKIVO_LIBDEFLATE_TARBALLS /opt/arkivo-src/libdeflate_*.orig.tar.gz)
  list(SORT ARKIVO_LIBDEFLATE_TARBALLS)
  list(POP_BACK ARKIVO_LIBDEFLATE_TARBALLS ARKIVO_LIBDEFLATE_FOUND)
  set(ARKIVO_LIBDEFLATE_TARBALL "${ARKIVO_LIBDEFLATE_FOUND}" CACHE FILEPATH
    "libdeflate's Debian source package (.orig.tar.gz), built for mingw into arkivo-sfx-build.exe")
  if(ARKIVO_LIBDEFLATE_TARBALL AND EXISTS /usr/i686-w64-mingw32/lib/libz.a)
    ExternalProject_Add(arkivo-builder-win32
      SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/builder-win32
      BINARY_DIR ${CMAKE_BINARY_DIR}/builder-win32
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686-posix.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DARKIVO_BIN_DIR=${ARKIVO_BIN_DIR}
        -DARKIVO_STUB_FILE=${ARKIVO_STUB_FILE}
        -DARKIVO_LIBDEFLATE_TARBALL=${ARKIVO_LIBDEFLATE_TARBALL}
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      DEPENDS arkivo-win32)
  else()
    message(WARNING "arkivo-sfx-build.exe is not built: it needs libz-mingw-w64-dev and libdeflate's "
                    "Debian source in /opt/arkivo-src (tools/setup-debian.sh installs both)")
  endif()
endif()

if(ARKIVO_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
if(ARKIVO_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND EXISTS ${CMAKE_SOURCE_DIR}/fuzz/CMakeLists.txt)
  add_subdirectory(fuzz)
endif()
