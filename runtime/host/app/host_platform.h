// The window system under the interactive run: the game window with the
// menu library's platform and renderer back ends, the sound device, the
// keyboard and the controllers. The Windows tree provides one on Win32,
// Direct3D 11, wave-out and XInput; the Linux tree one on SDL2. The loop
// itself (interactive_run.cpp) is the same for both.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/gba_types.h"
#include "runtime/host/input/pad_buttons.h"
#include "runtime/hw/sound/sound_output.h"

namespace gba {

class RuntimeApp;
struct RuntimeSettings;

// The menu's pictures (one per state slot) that a platform keeps as textures.
constexpr int kMenuPictureCount = 9;

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;

  // Opens the window with the exact title and a client area of the given
  // size, with everything the picture needs; false (after a message on
  // standard error where that helps) ends the run with status 1.
  virtual bool Open(RuntimeApp& app, const std::string& title, int clientWidth, int clientHeight) = 0;
  // The system's sound device as the audio unit's output.
  virtual std::unique_ptr<SoundOutput> CreateSoundOutput() = 0;
  // The menu library's back ends, after the menu context exists.
  virtual void StartMenuLibrary() = 0;
  virtual void StopMenuLibrary() = 0;

  // Drains the pending window events without waiting: key presses run their
  // hotkeys, closing the window clears the app's running flag, focus changes
  // set the app's focusLost. True when the user acted (keys, mouse, window
  // changes), not for the system's own traffic.
  virtual bool PumpEvents(RuntimeApp& app) = 0;
  // Sleeps until a window event is pending or `timeoutNs` have passed.
  virtual void WaitForEvents(s64 timeoutNs) = 0;
  // The controller service for the Controls page, with the open device's
  // name where the service tells it.
  virtual std::string ControllerService() const = 0;
  // Gives the framed window a client area of 240 x 160 times `scale`
  // (nothing in full screen).
  virtual void SetWindowScale(RuntimeApp& app, int scale) = 0;
  // One controller poll; `previousButtons` is the mask of the poll before.
  virtual PadPoll PollController(u32 previousButtons) = 0;
  // Whether a keyboard key (virtual-key code, as bindings store them) is held.
  virtual bool KeyDown(int virtualKey) const = 0;
  // Turns the controller's vibration on (for a limited time) or off.
  virtual void SetRumble(bool on) = 0;

  // The frame buffer (240 x 160, bytes red, green, blue, 255) for the next present.
  virtual void UploadFrame(const std::vector<u32>& frameBuffer) = 0;
  // The back ends' part of a new menu frame, before the menu library's own.
  virtual void BeginMenuFrame() = 0;
  // Queues the picture under the menu with the settings' placement and filter.
  virtual void QueueGamePicture(const RuntimeSettings& settings) = 0;
  // Draws the menu frame over black and presents it.
  virtual void RenderAndPresent(bool vsync) = 0;
  // Between the framed window and full screen; updates the app's flags.
  virtual void ToggleFullscreen(RuntimeApp& app) = 0;
  // Makes menu picture `id` (0 to kMenuPictureCount - 1) or replaces its
  // pixels with `rgba` (width x height, bytes red, green, blue, alpha, rows
  // from the top). Returns the menu library's identity for the texture
  // (ImTextureID), null when it cannot be made. Textures live as long as
  // the platform.
  virtual void* UpdateMenuPicture(int id, std::span<const u8> rgba, int width, int height) = 0;
};

// The window system of this build.
std::unique_ptr<HostPlatform> CreateHostPlatform();

// The window title for a ROM title.
std::string GameWindowTitle(const char* romTitle);

}  // namespace gba
