#include "runtime/host/win/wave_output.h"

namespace gba {

bool WaveOutput::Open() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kOutputChannels;
  format.nSamplesPerSec = kOutputSampleRate;
  format.wBitsPerSample = kOutputBitsPerSample;
  format.nBlockAlign = kOutputBlockAlign;
  format.nAvgBytesPerSec = kOutputBytesPerSecond;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
  device_ = device;
  return true;
}

void WaveOutput::Queue(int slot, std::span<u8, kOutputSlotBytes> data) {
  WAVEHDR& header = headers_[slot];
  header = WAVEHDR{};
  header.lpData = reinterpret_cast<LPSTR>(data.data());
  header.dwBufferLength = kOutputSlotBytes;
  waveOutPrepareHeader(device_, &header, sizeof(WAVEHDR));
  waveOutWrite(device_, &header, sizeof(WAVEHDR));
}

bool WaveOutput::Done(int slot) const {
  // The device sets the flag from its own thread; read it fresh each time.
  const volatile DWORD& flags = headers_[slot].dwFlags;
  return (flags & WHDR_DONE) != 0;
}

void WaveOutput::Unprepare(int slot) {
  waveOutUnprepareHeader(device_, &headers_[slot], sizeof(WAVEHDR));
}

void WaveOutput::Reset() {
  if (device_) waveOutReset(device_);
}

void WaveOutput::Close() {
  if (!device_) return;
  waveOutClose(device_);
  device_ = nullptr;
}

}  // namespace gba
