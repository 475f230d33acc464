// The text scene of the drawing benchmark (scenes.c).
#define SCENE SCENE_TEXT
#include "scenes.c"
