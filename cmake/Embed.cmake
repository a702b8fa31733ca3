# quenor_embed(OUT_SOURCE SYMBOL FILE)
# Writes a C++ source that places FILE's bytes in the program's data as
# SYMBOL[] with their count in SYMBOL_size (see setup/preset/embedded.hpp);
# the source is rebuilt when FILE changes.
# PE objects have no .previous: there the bytes go to .rdata and the text
# section is taken up again by name.
function(quenor_embed out symbol file)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  if(WIN32)
    set(data_section ".section .rdata,\\\"dr\\\"")
    set(back ".text")
  else()
    set(data_section ".section .rodata")
    set(back ".previous")
  endif()
  file(CONFIGURE OUTPUT ${source} CONTENT
"// Generated: the bytes of ${file}.
__asm__(\"${data_section}\\n\"
        \".balign 16\\n\"
        \".global ${symbol}\\n\"
        \"${symbol}:\\n\"
        \".incbin \\\"${file}\\\"\\n\"
        \"${symbol}_end:\\n\"
        \".balign 8\\n\"
        \".global ${symbol}_size\\n\"
        \"${symbol}_size:\\n\"
        \".quad ${symbol}_end - ${symbol}\\n\"
        \"${back}\\n\");
")
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${file})
  set(${out} ${source} PARENT_SCOPE)
endfunction()
