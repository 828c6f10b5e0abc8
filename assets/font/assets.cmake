# The font and the text lines: ASCII-art glyphs and plain lines, compiled by
# fontc into the 4096-byte Font and the 125-byte TextLines.
add_executable(fontc programs/fontc/fontc.cpp)
add_custom_command(OUTPUT ${DEMO_GEN}/font.bin ${DEMO_GEN}/text.bin
  COMMAND fontc ${CMAKE_SOURCE_DIR}/assets/font/glyphs.txt ${CMAKE_SOURCE_DIR}/assets/font/lines.txt
                ${DEMO_GEN}/font.bin ${DEMO_GEN}/text.bin
  DEPENDS fontc ${CMAKE_SOURCE_DIR}/assets/font/glyphs.txt ${CMAKE_SOURCE_DIR}/assets/font/lines.txt
  VERBATIM)
demo_embed(FontData ${DEMO_GEN}/font.bin)
demo_embed(TextLines ${DEMO_GEN}/text.bin)
