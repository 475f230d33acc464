// The guest CPU for the exported C++ sources: gba::GbaCpu together with its
// bus, since the generated bodies call cpu.bus.Read32 and the like.
#pragma once

#include "gba_types.h"
#include "runtime/core/gba_cpu.h"
#include "runtime/hw/bus/gba_bus.h"
