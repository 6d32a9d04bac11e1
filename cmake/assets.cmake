# Generates the embedded font and icon tables and copies the licence texts beside the binary.
add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)

set(GEIST ${NODE_MODULES}/geist/dist/fonts)
set(DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
set(FONT_ENTRIES
  Geist=${GEIST}/geist-sans/Geist-Regular.ttf
  Geist-Medium=${GEIST}/geist-sans/Geist-Medium.ttf
  Geist-SemiBold=${GEIST}/geist-sans/Geist-SemiBold.ttf
  GeistMono=${GEIST}/geist-mono/GeistMono-Regular.ttf
  GeistMono-Medium=${GEIST}/geist-mono/GeistMono-Medium.ttf
  DejaVuSans=${DEJAVU_DIR}/DejaVuSans.ttf)
set(FONT_DEPS)
foreach(e ${FONT_ENTRIES})
  string(REGEX REPLACE "^[^=]*=" "" f ${e})
  list(APPEND FONT_DEPS ${f})
endforeach()

file(STRINGS ${CMAKE_SOURCE_DIR}/OrvaFramework/assets/icons.txt ICON_LINES REGEX "^[^#]")
set(ICON_ENTRIES)
set(ICON_DEPS)
foreach(line ${ICON_LINES})
  string(STRIP "${line}" line)
  if(line MATCHES "^([^=]+)=(.+)$")
    set(name ${CMAKE_MATCH_1})
    set(file ${CMAKE_MATCH_2})
  else()
    set(name ${line})
    set(file ${line})
  endif()
  set(path ${NODE_MODULES}/lucide-static/icons/${file}.svg)
  list(APPEND ICON_ENTRIES ${name}=${path})
  list(APPEND ICON_DEPS ${path})
endforeach()

set(GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GEN_DIR})
add_custom_command(OUTPUT ${GEN_DIR}/orva_fonts.cpp
  COMMAND embed_assets ${GEN_DIR}/orva_fonts.cpp fonts ${FONT_ENTRIES}
  DEPENDS embed_assets ${FONT_DEPS} VERBATIM)
add_custom_command(OUTPUT ${GEN_DIR}/orva_icons.cpp
  COMMAND embed_assets ${GEN_DIR}/orva_icons.cpp icons --svg ${ICON_ENTRIES}
  DEPENDS embed_assets ${ICON_DEPS} ${CMAKE_SOURCE_DIR}/OrvaFramework/assets/icons.txt VERBATIM)
# Images: the sibling product's logo of the About window (drawn by tools/make_logo.sh).
set(IMAGE_ENTRIES kartovelle-logo=${CMAKE_SOURCE_DIR}/OrvaFramework/assets/kartovelle-logo.png)
set(IMAGE_DEPS ${CMAKE_SOURCE_DIR}/OrvaFramework/assets/kartovelle-logo.png)
add_custom_command(OUTPUT ${GEN_DIR}/orva_images.cpp
  COMMAND embed_assets ${GEN_DIR}/orva_images.cpp images ${IMAGE_ENTRIES}
  DEPENDS embed_assets ${IMAGE_DEPS} VERBATIM)
set(ORVA_ASSET_SOURCES ${GEN_DIR}/orva_fonts.cpp ${GEN_DIR}/orva_icons.cpp ${GEN_DIR}/orva_images.cpp)
set_source_files_properties(${ORVA_ASSET_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/OrvaFramework/src)

# Third-party components: licences/THIRD-PARTY.md lists each one with its licence expression,
# the name of its licence text beside the binary and where that text is taken from. The list
# and every text it names are copied into bin/licences/; the number of rows and the licence
# identifiers they use go into a generated header read by the About window, so the figure
# shown can never drift from the list that ships.
set(LIC_DIR ${CMAKE_BINARY_DIR}/bin/licences)
set(THIRD_PARTY_LIST ${CMAKE_SOURCE_DIR}/licences/THIRD-PARTY.md)
# The Windows program is built from other components (no GTK, GLib or libbacktrace; MinGW-w64's
# runtime): its own list, shipped under the same name.
if(WIN32)
  set(THIRD_PARTY_LIST ${CMAKE_SOURCE_DIR}/licences/THIRD-PARTY-windows.md)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${THIRD_PARTY_LIST})
file(STRINGS ${THIRD_PARTY_LIST} TP_LINES REGEX "^\\|")
set(TP_COUNT 0)
set(TP_IDS)
set(TP_COPIES)
foreach(line IN LISTS TP_LINES)
  if(line MATCHES "^\\| *Component *\\|" OR line MATCHES "^[-| :]+$")
    continue()
  endif()
  if(NOT line MATCHES "^\\|([^|]+)\\|([^|]+)\\|([^|]+)\\|([^|]+)\\| *$")
    message(FATAL_ERROR "${THIRD_PARTY_LIST}: malformed row: ${line}")
  endif()
  string(STRIP "${CMAKE_MATCH_2}" expression)
  string(STRIP "${CMAKE_MATCH_3}" text_name)
  string(STRIP "${CMAKE_MATCH_4}" source)
  if(NOT IS_ABSOLUTE "${source}")
    set(source ${CMAKE_SOURCE_DIR}/${source})
  endif()
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "${THIRD_PARTY_LIST}: licence text ${source} is missing")
  endif()
  math(EXPR TP_COUNT "${TP_COUNT} + 1")
  list(APPEND TP_COPIES COMMAND ${CMAKE_COMMAND} -E copy ${source} ${LIC_DIR}/${text_name})
  # Licence identifiers of the expression; exceptions (after WITH) are not licences.
  string(REGEX REPLACE " WITH [^ ()]+" "" ids "${expression}")
  string(REGEX REPLACE "[()]" "" ids "${ids}")
  string(REGEX REPLACE " (AND|OR) " ";" ids "${ids}")
  foreach(id IN LISTS ids)
    string(STRIP "${id}" id)
    list(APPEND TP_IDS "${id}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES TP_IDS)
list(JOIN TP_IDS ", " TP_ID_TEXT)
file(CONFIGURE OUTPUT ${GEN_DIR}/third_party_list.hpp CONTENT [[
// Generated from licences/THIRD-PARTY.md by cmake/assets.cmake: do not edit.
#pragma once
#include <cstddef>

namespace app::third_party {
// Rows of the list, that is third-party components the program is built from.
inline constexpr std::size_t kCount = @TP_COUNT@;
// Every licence identifier the rows use, in the order of first use.
inline constexpr const char* kLicenceIds = "@TP_ID_TEXT@";
// The list beside the binary.
inline constexpr const char* kListFile = "licences/THIRD-PARTY.md";
}  // namespace app::third_party
]] @ONLY)

# (Made afresh: a text no longer listed does not stay behind.)
add_custom_target(orva_licences ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${LIC_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LIC_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${THIRD_PARTY_LIST} ${LIC_DIR}/THIRD-PARTY.md
  ${TP_COPIES}
  VERBATIM)
