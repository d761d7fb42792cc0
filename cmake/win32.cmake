# Cross build with mingw-w64 i686: the stub and the end-to-end driver.
if(NOT ARKIVO_GENERATED_DIR)
  message(FATAL_ERROR "ARKIVO_GENERATED_DIR must name the folder with the generated message data")
endif()
enable_language(RC)

set(ARKIVO_WIN32_FLAGS
  -Os -Wall -Wextra -Werror -ffreestanding -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
  -fno-stack-protector -ffunction-sections -fdata-sections
  -fno-ident -march=i686 -Wno-missing-field-initializers)

file(GLOB ARKIVO_WIN32_PLATFORM CONFIGURE_DEPENDS platform/win32/*.cpp)
add_executable(arkivo-sfx-stub WIN32
  ${ARKIVO_CORE_SOURCES} ${ARKIVO_WIN32_PLATFORM}
  ${ARKIVO_GENERATED_DIR}/message_data.cpp
  platform/win32/stub.rc)
target_include_directories(arkivo-sfx-stub PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(arkivo-sfx-stub PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ARKIVO_WIN32_FLAGS}>)
target_compile_definitions(arkivo-sfx-stub PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(arkivo-sfx-stub PRIVATE
  -nostdlib -nostartfiles -static-libgcc -mwindows
  -Wl,--entry=_ProgramEntry@0 -Wl,--dynamicbase -Wl,--nxcompat
  -Wl,--gc-sections -Wl,--no-insert-timestamp -s)
target_link_libraries(arkivo-sfx-stub PRIVATE kernel32 user32 gdi32 advapi32 gcc)
set_target_properties(arkivo-sfx-stub PROPERTIES OUTPUT_NAME arkivo-sfx-stub SUFFIX .exe)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/e2e_driver/CMakeLists.txt)
  add_subdirectory(tools/e2e_driver)
endif()
