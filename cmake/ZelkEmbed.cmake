# Embeds a file into a target as a read-only byte array, by assembler .incbin:
#   zelk_embed(<target> <symbol> <file>)
# gives   extern "C" const unsigned char <symbol>[];   (followed by one NUL byte)
#         extern "C" const unsigned long long <symbol>_size;
function(zelk_embed target symbol file)
  get_filename_component(file "${file}" ABSOLUTE)
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed/${symbol}.S")
  file(WRITE "${asm}.in"
"    .section .rodata
    .global ${symbol}
    .type ${symbol}, @object
    .balign 16
${symbol}:
    .incbin \"${file}\"
${symbol}_end:
    .byte 0
    .global ${symbol}_size
    .type ${symbol}_size, @object
    .balign 8
${symbol}_size:
    .quad ${symbol}_end - ${symbol}
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file("${asm}.in" "${asm}" COPYONLY)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${asm}")
endfunction()
