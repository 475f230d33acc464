// The blend scene of the drawing benchmark (scenes.c).
#define SCENE SCENE_BLEND
#include "scenes.c"
