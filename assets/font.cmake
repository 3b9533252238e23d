# The demo's TrueType font: committed as it is, embedded as the "FONT" resource.
# See ComicNeue-README.md for how it was converted and ComicNeue-OFL.txt for its licence.
set(MORVEL_ASSET_FONT ${CMAKE_SOURCE_DIR}/assets/ComicNeue-Regular.ttf)
