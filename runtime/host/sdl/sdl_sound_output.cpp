#include "runtime/host/sdl/sdl_sound_output.h"

#include <dlfcn.h>

namespace gba {
namespace {

constexpr Uint16 kDeviceBufferFrames = 512;

// ALSA's library reports every failed probe (no card, no "default" PCM) on
// standard error; the runtime says it once in the window instead.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SdlSoundOutput::QuietAlsa() {
  if (alsa_) return;
  // SDL loads the same library by name, so the handler set here is its handler.
  alsa_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa_) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa_, "snd_lib_error_set_handler"))) set(IgnoreAlsaError);
}

SdlSoundOutput::~SdlSoundOutput() {
  Close();
  if (alsa_) dlclose(alsa_);
}

bool SdlSoundOutput::Open() {
  if (device_ != 0) return true;
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kOutputSampleRate);
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(kOutputChannels);
  want.samples = kDeviceBufferFrames;
  want.callback = nullptr;  // fed through the queue
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  queuedBytes_ = 0;
  slotEnd_.fill(0);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlSoundOutput::Queue(int slot, std::span<u8, kOutputSlotBytes> data) {
  if (device_ == 0) return;
  SDL_QueueAudio(device_, data.data(), static_cast<Uint32>(data.size()));
  queuedBytes_ += data.size();
  slotEnd_[slot] = queuedBytes_;
}

u64 SdlSoundOutput::PlayedBytes() const { return queuedBytes_ - SDL_GetQueuedAudioSize(device_); }

bool SdlSoundOutput::Done(int slot) const { return device_ == 0 || PlayedBytes() >= slotEnd_[slot]; }

void SdlSoundOutput::Reset() {
  if (device_ == 0) return;
  SDL_ClearQueuedAudio(device_);
}

void SdlSoundOutput::Close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
}

}  // namespace gba
