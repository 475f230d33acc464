// The blank scene of the drawing benchmark (scenes.c).
#define SCENE SCENE_BLANK
#include "scenes.c"
