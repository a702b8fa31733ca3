# quenor_icon(ICON SVG SIZE...)
# Renders SVG as a square image of each SIZE in pixels (rsvg-convert) and
# packs the images, in the order given, into the Windows icon file ICON, each
# as a 32-bit PNG. ICON is the output of a build step; list it as a source's
# OBJECT_DEPENDS where a resource script names it.
function(quenor_icon icon svg)
  find_program(RSVG_CONVERT_PROGRAM rsvg-convert REQUIRED)
  get_filename_component(stem ${icon} NAME_WE)
  get_filename_component(folder ${icon} DIRECTORY)
  set(render)
  set(images)
  foreach(size IN LISTS ARGN)
    set(image ${folder}/${stem}-${size}.png)
    list(APPEND render COMMAND ${RSVG_CONVERT_PROGRAM} --width ${size} --height ${size} --format png
      --output ${image} ${svg})
    list(APPEND images ${image})
  endforeach()
  set(pack ${PROJECT_SOURCE_DIR}/cmake/pack_icon.py)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    ${render}
    COMMAND ${Python3_EXECUTABLE} ${pack} ${icon} ${images}
    BYPRODUCTS ${images}
    DEPENDS ${svg} ${pack}
    COMMENT "Making the icon ${stem}.ico"
    VERBATIM)
endfunction()
