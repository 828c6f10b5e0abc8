# The mesh data block: built by programs/meshgen from the shape parameters.
add_executable(meshgen programs/meshgen/meshgen.cpp)
add_custom_command(OUTPUT ${DEMO_GEN}/meshes.bin
  COMMAND meshgen ${CMAKE_SOURCE_DIR}/assets/meshes/meshes.txt ${DEMO_GEN}/meshes.bin
  DEPENDS meshgen ${CMAKE_SOURCE_DIR}/assets/meshes/meshes.txt VERBATIM)
demo_embed(MeshData ${DEMO_GEN}/meshes.bin)
# Looking at the block: meshview build/generated/meshes.bin OUTDIR writes a PNG
# of every mesh and morph shape.
add_executable(meshview programs/meshgen/meshview.cpp)
target_link_libraries(meshview PRIVATE demo_media)
