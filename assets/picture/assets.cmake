# The picture: a bust rendered from its scene description by picgen, which
# encodes it (2x2-block vector quantiser, media/picture_encoder) into
# the 7828-byte picture data. picture.pgm is the rendered source, 16-bit.
find_package(Threads REQUIRED)
add_executable(picgen programs/picgen/picgen.cpp)
target_link_libraries(picgen PRIVATE demo_media Threads::Threads)
add_custom_command(OUTPUT ${DEMO_GEN}/picture.bin ${DEMO_GEN}/picture.pgm
  COMMAND picgen ${CMAKE_SOURCE_DIR}/assets/picture/bust.scene ${DEMO_GEN}/picture.bin
          --pgm ${DEMO_GEN}/picture.pgm
  DEPENDS picgen ${CMAKE_SOURCE_DIR}/assets/picture/bust.scene VERBATIM)
demo_embed(PictureData ${DEMO_GEN}/picture.bin)
