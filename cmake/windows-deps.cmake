# The outside libraries of the Windows build, from the prefixes of scripts/windows/deps.sh
# (VISTRELO_WINDOWS_PREFIX, searched through the toolchain's CMAKE_FIND_ROOT_PATH), under the
# target names the Linux build gets from pkg-config and CMake's modules. All are static: the
# program links -static and ships no DLL.
if(NOT VISTRELO_WINDOWS_PREFIX)
  message(FATAL_ERROR "VISTRELO_WINDOWS_PREFIX is not set: build with scripts/windows/build.sh")
endif()

# Windows 10 and later; the Windows headers without their min/max macros and rarely used parts,
# and the wide-character forms of the API by default.
add_compile_definitions(WINVER=0x0A00 _WIN32_WINNT=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN
  UNICODE _UNICODE)
add_link_options(-static -static-libgcc -static-libstdc++)

find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)
find_package(glfw3 3.3 REQUIRED CONFIG)
find_package(freetype REQUIRED CONFIG)
find_package(pugixml REQUIRED CONFIG)
find_package(nlohmann_json 3.11 REQUIRED CONFIG)
find_package(TBB REQUIRED CONFIG)
find_package(GTest REQUIRED CONFIG)

# vistrelo_windows_target(NAME [LIBS static libraries...] [TARGETS targets...]
#                         [INCLUDE a header, for its folder] [DEFINES ...] [SYSTEM libraries...])
# An imported target for libraries of the cache (LIBS, as lib<name>.a) or of their CMake
# packages (TARGETS), with the system's libraries they need.
function(vistrelo_windows_target name)
  cmake_parse_arguments(T "" "INCLUDE" "LIBS;TARGETS;DEFINES;SYSTEM" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(libs ${T_TARGETS})
  foreach(lib IN LISTS T_LIBS)
    string(MAKE_C_IDENTIFIER "VISTRELO_WINDOWS_LIB_${lib}" var)
    find_library(${var} NAMES lib${lib}.a REQUIRED)
    list(APPEND libs ${${var}})
  endforeach()
  if(T_INCLUDE)
    string(MAKE_C_IDENTIFIER "VISTRELO_WINDOWS_INCLUDE_${T_INCLUDE}" var)
    find_path(${var} NAMES ${T_INCLUDE} REQUIRED)
    target_include_directories(${name} SYSTEM INTERFACE ${${var}})
  endif()
  target_link_libraries(${name} INTERFACE ${libs} ${T_SYSTEM})
  target_compile_definitions(${name} INTERFACE ${T_DEFINES})
endfunction()

vistrelo_windows_target(PkgConfig::GLFW TARGETS glfw SYSTEM gdi32)
vistrelo_windows_target(PkgConfig::FREETYPE TARGETS freetype)
vistrelo_windows_target(PkgConfig::TURBOJPEG LIBS turbojpeg INCLUDE turbojpeg.h)
vistrelo_windows_target(PkgConfig::PUGIXML TARGETS pugixml::static)
# The single header, without TLS; sockets through WSAPoll.
vistrelo_windows_target(PkgConfig::HTTPLIB INCLUDE httplib.h DEFINES CPPHTTPLIB_USE_POLL
  SYSTEM ws2_32)
# ICU's common library with a data library of the character break rules only (see deps.sh).
vistrelo_windows_target(ICU::uc LIBS sicuuc sicudt INCLUDE unicode/uchar.h
  DEFINES U_STATIC_IMPLEMENTATION U_CHARSET_IS_UTF8=1 U_USING_ICU_NAMESPACE=0)
# The program calls nothing of ICU's i18n library: the name stands for the common one.
vistrelo_windows_target(ICU::i18n TARGETS ICU::uc)
# googletest's config names the targets GTest::gtest and GTest::gmock, as the Linux module does.

# Dear ImGui as Debian builds it (see the Linux branch), with stb's rectangle packer and
# TrueType rasteriser; stb_image for the logo.
vistrelo_windows_target(stb LIBS stb INCLUDE stb/stb_image.h)
vistrelo_windows_target(imgui LIBS imgui INCLUDE imgui/imgui.h)
add_library(imgui_system INTERFACE)
get_target_property(IMGUI_INCLUDE imgui INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(imgui_system SYSTEM INTERFACE ${IMGUI_INCLUDE}/imgui
  ${IMGUI_INCLUDE}/imgui/backends)
target_link_libraries(imgui_system INTERFACE imgui stb PkgConfig::FREETYPE PkgConfig::GLFW
  OpenGL::GL)
