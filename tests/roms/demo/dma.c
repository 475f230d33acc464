// Immediate word copies with DMA channel 3 (runs before the CNT_H write returns).
#include "demo.h"

void DmaCopy32(const void *source, uint32_t dest, uint32_t words) {
  REG_DMASAD(3) = (uint32_t)source;
  REG_DMADAD(3) = dest;
  REG_DMACNT_L(3) = (uint16_t)words;
  REG_DMACNT_H(3) = DMA_ENABLE | DMA_32BIT;
}
