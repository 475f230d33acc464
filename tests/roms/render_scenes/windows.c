// The windows scene of the drawing benchmark (scenes.c).
#define SCENE SCENE_WINDOWS
#include "scenes.c"
