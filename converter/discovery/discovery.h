// Static discovery of guest functions: a breadth-first walk from the cartridge
// entry point and from Thumb push-with-lr prologues, following calls and tail
// branches found by the per-function analysis.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "converter/discovery/function_record.h"
#include "converter/rom/rom_image.h"

namespace velmora {

constexpr std::uint32_t kDefaultMaxFunctions = 4000;

// Receives a call or tail-branch target and its mode (1 Thumb, 0 ARM); the
// analysis calls it only for targets, never per instruction.
using EnqueueFn = std::function<void(std::uint32_t addr, std::uint8_t thumb)>;

// Walks one function from `start` and returns the instructions it reached.
FunctionRecord AnalyzeFunction(const RomImage& rom, std::uint32_t start, std::uint8_t thumb,
                               const EnqueueFn& enqueue);

// Returns at most `maxFunctions` records sorted by start | isThumb.
std::vector<FunctionRecord> DiscoverFunctions(const RomImage& rom, std::uint32_t maxFunctions);

}  // namespace velmora
