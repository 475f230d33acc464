// The tune, synthesised once at start-up into the sample buffer by an ARM
// routine that runs from IWRAM (reached through gSynthesize): a 25%-duty square
// melody with a decaying envelope over a triangle bass, 8-bit signed samples at
// one sample per scanline (16,777,216 / 1232 Hz).
#include "demo.h"

#define REST 0
#define LOWEST_NOTE 36 // C2, the octave of kNoteSteps
#define SAMPLES_PER_STEP (FRAMES_PER_STEP * SAMPLES_PER_FRAME)

// 32-bit phase steps per sample for C2..B2; each octave up doubles them.
static const uint32_t kNoteSteps[12] = {
    0x13ac4ad, 0x14d7c40, 0x16150c0, 0x176531c, 0x18c954a, 0x1a42a4c,
    0x1bd2648, 0x1d79e98, 0x1f3a9d9, 0x2116000, 0x230da70, 0x252340f,
};

// Arpeggios over C, F, G, C; the last step rests so the loop point is silent.
static const uint8_t kMelody[TUNE_STEPS] = {
    76, 79, 84, 79, 76, 79, 84, 79, 77, 81, 84, 81, 77, 81, 84, 81,
    74, 79, 83, 79, 74, 79, 83, 79, 72, 76, 79, 84, 79, 76, 72, REST,
};
static const uint8_t kBass[TUNE_STEPS / 4] = {48, 48, 41, 41, 43, 43, 48, 48};

// Inlined: a call from IWRAM could not reach a routine in ROM.
__attribute__((always_inline)) static inline uint32_t NoteStep(uint32_t note) {
  uint32_t octave = 0;
  note -= LOWEST_NOTE;
  while (note >= 12) {
    note -= 12;
    ++octave;
  }
  return kNoteSteps[note] << octave;
}

IWRAM_CODE static void SynthesizeTune(int8_t *out) {
  uint32_t melodyPhase = 0;
  uint32_t bassPhase = 0;
  for (uint32_t step = 0; step < TUNE_STEPS; ++step) {
    const uint32_t melody = kMelody[step];
    const uint32_t melodyStep = melody == REST ? 0 : NoteStep(melody);
    const uint32_t bassStep = melody == REST ? 0 : NoteStep(kBass[step >> 2]);
    for (uint32_t i = 0; i < SAMPLES_PER_STEP; ++i) {
      int32_t sample = 0;
      if (melodyStep) {
        const int32_t envelope = 44 - (int32_t)(i >> 6);
        sample += (melodyPhase >> 30) == 0 ? envelope : -envelope;
        melodyPhase += melodyStep;
      }
      if (bassStep) {
        const int32_t p = (int32_t)(bassPhase >> 24);
        const int32_t triangle = (p < 128 ? p : 255 - p) - 64;
        sample += (triangle * 3) >> 3;
        bassPhase += bassStep;
      }
      *out++ = (int8_t)sample;
    }
  }
  for (uint32_t i = 0; i < TUNE_PADDING; ++i) *out++ = 0;
}

SynthRoutine gSynthesize = SynthesizeTune;
