# Placeholder until the picture encoder lands.
demo_embed(PictureData zeros:7828)
