// The scene table: back to front, each routine painting over the previous ones.
// The table is writable data (copied to IWRAM by crt0) so the calls stay indirect.
#include "demo.h"

DrawRoutine gSceneRoutines[] = {
    DrawSky,       // Thumb
    DrawSun,       // Thumb
    DrawMountains, // Thumb
    DrawFloor,     // ARM
};

#define SCENE_ROUTINE_COUNT (sizeof(gSceneRoutines) / sizeof(gSceneRoutines[0]))

void RunScene(void) {
  for (uint32_t i = 0; i < SCENE_ROUTINE_COUNT; ++i) gSceneRoutines[i]();
}
