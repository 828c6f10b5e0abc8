# The song: songc compiles the text sources in assets/song into a standard XM
# module (song.xm, for any tracker) and the same song in the embedded format
# (song.mxm), which is built into the program. The compiler links the XM model
# and the packer from the player library (plain C++, no host dependency).
add_executable(songc programs/songc/songc.cpp programs/songc/synth.cpp)
target_link_libraries(songc PRIVATE demo_player)
file(GLOB DEMO_SONG_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/song/*.txt)
add_custom_command(OUTPUT ${DEMO_GEN}/song.xm ${DEMO_GEN}/song.mxm
  COMMAND songc ${CMAKE_SOURCE_DIR}/assets/song/song.txt ${DEMO_GEN}/song.xm ${DEMO_GEN}/song.mxm
  DEPENDS songc ${DEMO_SONG_SOURCES} VERBATIM)
demo_embed(EmbeddedModule ${DEMO_GEN}/song.mxm WRITABLE)
