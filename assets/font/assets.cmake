# Placeholder until the font compiler lands.
demo_embed(FontData zeros:4096)
demo_embed(TextLines zeros:125)
