// The bitmap scene of the drawing benchmark (scenes.c).
#define SCENE SCENE_BITMAP
#include "scenes.c"
