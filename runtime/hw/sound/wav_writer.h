// Writes produced sound as a RIFF/WAVE file of 16-bit stereo PCM.
#pragma once

#include <filesystem>
#include <span>

#include "common/file_replace.h"
#include "common/gba_types.h"
#include "runtime/hw/sound/sound_output.h"

namespace gba {

// The 44-byte header before the sample data.
constexpr std::size_t kWavHeaderBytes = 44;

// Writes `interleavedStereo` (left, right, left, ...) after a canonical
// 44-byte header. Fails when the sample count is odd, the data does not fit
// a RIFF file, or the file cannot be created or written (with the system's
// reason).
FileResult WriteWav(const std::filesystem::path& path, std::span<const s16> interleavedStereo,
                    u32 sampleRate = kOutputSampleRate);

}  // namespace gba
