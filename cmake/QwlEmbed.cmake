# qwl_embed(TARGET SYMBOL FILE): links the bytes of FILE into TARGET as
#   extern const unsigned char SYMBOL[]; extern const unsigned char SYMBOL_end[];
# through one assembler .incbin, so large data never becomes C source.
function(qwl_embed target symbol file)
  set(asm ${QWL_GEN_DIR}/embed_${symbol}.S)
  file(WRITE ${asm}.in
"    .section .rodata.${symbol},\"a\",@progbits
    .global ${symbol}
    .global ${symbol}_end
    .balign 16
${symbol}:
    .incbin \"${file}\"
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  enable_language(ASM)
  target_sources(${target} PRIVATE ${asm})
endfunction()
