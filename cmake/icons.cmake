# The program's icon: one drawing, desktop/resources/brikolt.svg, rendered at
# build time to the PNG sizes this platform needs.
#
# Including this file (from desktop/CMakeLists.txt) defines:
#   BRIKOLT_ICON_SVG      the drawing itself (Linux installs it as the scalable icon)
#   BRIKOLT_ICON_SIZES    the rendered sizes: on Windows 256 64 48 32 16 (the
#                         icon group's order), elsewhere the hicolor sizes
#                         16 24 32 48 64 128 256 512
#   BRIKOLT_ICON_PNGS     the rendered files, in the order of BRIKOLT_ICON_SIZES;
#                         each is <build>/icons/brikolt-<size>.png (32-bit RGBA)
#   brikolt_icon_png(<size> <var>)  sets <var> to the rendered file of one size
#   BRIKOLT_ICON_ICO      (Windows) the .ico holding every size as PNG
#   brikolt_icons         the target that renders them; built by default
# Rendering needs rsvg-convert (librsvg2-bin), the .ico icotool (icoutils).

set(BRIKOLT_ICON_SVG ${PROJECT_SOURCE_DIR}/desktop/resources/brikolt.svg)
set(BRIKOLT_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
if(WIN32)
  set(BRIKOLT_ICON_SIZES 256 64 48 32 16)
else()
  set(BRIKOLT_ICON_SIZES 16 24 32 48 64 128 256 512)
endif()

find_program(BRIKOLT_RSVG_CONVERT rsvg-convert REQUIRED)

function(brikolt_icon_png size var)
  set(${var} ${BRIKOLT_ICON_DIR}/brikolt-${size}.png PARENT_SCOPE)
endfunction()

set(BRIKOLT_ICON_PNGS)
foreach(size IN LISTS BRIKOLT_ICON_SIZES)
  brikolt_icon_png(${size} png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BRIKOLT_ICON_DIR}
    COMMAND ${BRIKOLT_RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${BRIKOLT_ICON_SVG}
    DEPENDS ${BRIKOLT_ICON_SVG}
    COMMENT "Rendering the ${size}px icon"
    VERBATIM)
  list(APPEND BRIKOLT_ICON_PNGS ${png})
endforeach()

set(icon_outputs ${BRIKOLT_ICON_PNGS})
if(WIN32)
  find_program(BRIKOLT_ICOTOOL icotool REQUIRED)
  set(BRIKOLT_ICON_ICO ${BRIKOLT_ICON_DIR}/brikolt.ico)
  # --raw keeps every image as PNG; without it icotool would store bitmaps.
  set(raw_args)
  foreach(png IN LISTS BRIKOLT_ICON_PNGS)
    list(APPEND raw_args --raw=${png})
  endforeach()
  add_custom_command(
    OUTPUT ${BRIKOLT_ICON_ICO}
    COMMAND ${BRIKOLT_ICOTOOL} --create --output=${BRIKOLT_ICON_ICO} ${raw_args}
    DEPENDS ${BRIKOLT_ICON_PNGS}
    COMMENT "Packing the Windows icon"
    VERBATIM)
  list(APPEND icon_outputs ${BRIKOLT_ICON_ICO})
endif()

add_custom_target(brikolt_icons ALL DEPENDS ${icon_outputs})
