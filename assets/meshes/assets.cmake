# Placeholder until the mesh generator lands: a zero block of the right size.
demo_embed(MeshData zeros:7944)
