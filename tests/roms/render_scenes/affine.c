// The affine scene of the drawing benchmark (scenes.c).
#define SCENE SCENE_AFFINE
#include "scenes.c"
