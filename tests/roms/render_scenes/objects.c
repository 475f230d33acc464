// The objects scene of the drawing benchmark (scenes.c).
#define SCENE SCENE_OBJECTS
#include "scenes.c"
