# Cross build with mingw-w64 i686: the stub and the end-to-end driver.
if(NOT ARKIVO_GENERATED_DIR)
  message(FATAL_ERROR "ARKIVO_GENERATED_DIR must name the folder with the generated message data")
endif()
enable_language(RC)

# No -fdata-sections: mingw then puts zero-filled variables in .data$name
# sections, which take room in the file, instead of in .bss.
set(ARKIVO_WIN32_FLAGS
  -Oz -Wall -Wextra -Werror -Wno-missing-field-initializers -ffreestanding -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
  -fno-stack-protector -ffunction-sections
  -fno-ident -march=i686 -mpreferred-stack-boundary=2 -malign-data=abi -flto)
# No C runtime: our own entry point, no start files, no static constructors
# run. libgcc only for the odd helper (64-bit division); the stack probe and
# the memory routines come from platform/win32/runtime.cpp.
set(ARKIVO_WIN32_LINK_OPTIONS
  -nostdlib -nostartfiles -static-libgcc -mwindows
  -Wl,--dynamicbase -Wl,--nxcompat
  -Wl,--gc-sections -Wl,--no-insert-timestamp -s -Oz -flto)

file(GLOB ARKIVO_WIN32_PLATFORM CONFIGURE_DEPENDS platform/win32/*.cpp)
# The memory routines must not be recognised as loops that call themselves.
set_source_files_properties(platform/win32/runtime.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-tree-loop-distribute-patterns;-fno-lto")
set_source_files_properties(inflate/inflate.cpp inflate/huffman.cpp archive/crc.cpp archive/streams.cpp
  PROPERTIES COMPILE_OPTIONS "-Os;-fomit-frame-pointer")
set_source_files_properties(platform/win32/stub.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/platform/win32/stub.ico;${CMAKE_SOURCE_DIR}/platform/win32/stub.manifest")

# A program built the way the stub is: no C runtime, entry point `entry`.
function(arkivo_win32_program name entry)
  add_executable(${name} WIN32 ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ARKIVO_WIN32_FLAGS}>)
  target_compile_definitions(${name} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_options(${name} PRIVATE ${ARKIVO_WIN32_LINK_OPTIONS} -Wl,--entry=${entry})
  target_link_libraries(${name} PRIVATE kernel32 user32 gdi32 advapi32 gcc)
  set_target_properties(${name} PROPERTIES SUFFIX .exe)
endfunction()

arkivo_win32_program(arkivo-sfx-stub _ProgramEntry@0
  ${ARKIVO_CORE_SOURCES} ${ARKIVO_WIN32_PLATFORM}
  ${ARKIVO_GENERATED_DIR}/message_data.cpp
  platform/win32/stub.rc)
set_target_properties(arkivo-sfx-stub PROPERTIES OUTPUT_NAME arkivo-sfx-stub)
# Fewer sections, less padding: code with constants, data with the imports.
target_link_options(arkivo-sfx-stub PRIVATE -Wl,-T,${CMAKE_SOURCE_DIR}/platform/win32/stub.ld)
set_property(TARGET arkivo-sfx-stub APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/win32/stub.ld ${CMAKE_SOURCE_DIR}/platform/win32/tighten_stub.py)
# The stub's contract, checked on every build: imports, flags, no static
# constructors, the build parameter block, the size budget. First the headers
# are packed into one file-alignment unit.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_custom_command(TARGET arkivo-sfx-stub POST_BUILD
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/platform/win32/tighten_stub.py $<TARGET_FILE:arkivo-sfx-stub>
  COMMAND ${CMAKE_COMMAND}
    -DSTUB=$<TARGET_FILE:arkivo-sfx-stub>
    "-DOBJECTS=$<TARGET_OBJECTS:arkivo-sfx-stub>"
    -DOBJDUMP=${CMAKE_OBJDUMP}
    -P ${CMAKE_SOURCE_DIR}/platform/win32/check_stub.cmake
  VERBATIM)

# Wine checks of the runtime beneath the stub, built with the same flags.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/runtime_check.cpp)
  arkivo_win32_program(arkivo-runtime-check _CheckEntry@0
    tests/wine/runtime_check.cpp platform/win32/runtime.cpp startup/text.cpp)
  set_target_properties(arkivo-runtime-check PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ARKIVO_BIN_DIR}/wine-fixtures)
  # A stand-in for the stub's dialogs, to test the driver on its own.
  add_executable(arkivo-dialog-fixture WIN32
    tests/wine/dialog_fixture.cpp tests/wine/dialog_fixture.rc)
  target_compile_options(arkivo-dialog-fixture PRIVATE -Os -Wall -Wextra -Werror)
  target_link_options(arkivo-dialog-fixture PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(arkivo-dialog-fixture PROPERTIES SUFFIX .exe
    RUNTIME_OUTPUT_DIRECTORY ${ARKIVO_BIN_DIR}/wine-fixtures)
  # A stand-in for the archiver that Run Arkivo starts.
  add_executable(arkivo-record-command WIN32 tests/wine/record_command.cpp)
  target_compile_options(arkivo-record-command PRIVATE -Os -Wall -Wextra -Werror)
  target_link_options(arkivo-record-command PRIVATE -static -static-libgcc)
  set_target_properties(arkivo-record-command PROPERTIES SUFFIX .exe
    RUNTIME_OUTPUT_DIRECTORY ${ARKIVO_BIN_DIR}/wine-fixtures)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/e2e_driver/CMakeLists.txt)
  add_subdirectory(tools/e2e_driver)
endif()
