# The song: a structural stand-in, written straight in the embedded format.
add_executable(standin tools/standin/standin.cpp)
add_custom_command(OUTPUT ${DEMO_GEN}/song.mxm
  COMMAND standin ${CMAKE_SOURCE_DIR}/assets/song/standin.txt ${DEMO_GEN}/song.mxm
  DEPENDS standin ${CMAKE_SOURCE_DIR}/assets/song/standin.txt VERBATIM)
demo_embed(EmbeddedModule ${DEMO_GEN}/song.mxm WRITABLE)
