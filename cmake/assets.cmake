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
set(ORVA_ASSET_SOURCES ${GEN_DIR}/orva_fonts.cpp ${GEN_DIR}/orva_icons.cpp)
set_source_files_properties(${ORVA_ASSET_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/OrvaFramework/src)

# Licence texts of everything embedded, installed beside the binary.
set(LIC_DIR ${CMAKE_BINARY_DIR}/bin/licences)
add_custom_target(orva_licences ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LIC_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${NODE_MODULES}/geist/LICENSE.txt ${LIC_DIR}/Geist-OFL-1.1.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${NODE_MODULES}/lucide-static/LICENSE ${LIC_DIR}/Lucide-ISC.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-dejavu-core/copyright ${LIC_DIR}/DejaVu-Bitstream-Vera.txt
  VERBATIM)
