// The runtime's recording and replay of play sessions (--record, --replay
// and the menu's recording): starting one from the machine's state or a
// file, the keys of each emulated frame, and writing a finished recording
// through the player-file writer.
#pragma once

#include <filesystem>
#include <string>

#include "common/gba_types.h"

namespace gba {

class RuntimeApp;
struct RuntimeOptions;

// At start-up, after the save and the clock are loaded and the CPU reset:
// the replay the options name (its save and clock replace the player's, for
// this run only) or the recording they ask for. Empty on success; otherwise
// the reason, for the caller to report.
std::string StartSessionFromOptions(RuntimeApp& app, const RuntimeOptions& options);
// Starts recording into `path` from the machine's state now.
void StartRecording(RuntimeApp& app, const std::filesystem::path& path);
// Starts recording into "<game>-YYYYMMDD-HHMMSS.vrec" beside the executable
// (the menu's and the hotkey's recording); returns that path.
std::filesystem::path StartRecordingBesideGame(RuntimeApp& app);
// Ends a recording under way and writes it; true when written (or none ran).
bool StopRecording(RuntimeApp& app);
// Sets the keys of the next emulated frame (the replay's, or `liveKeys`,
// recorded when recording) and moves the session's clock on by that frame.
void SetSessionFrameKeys(RuntimeApp& app, u16 liveKeys);
// A replay is running: the player's battery save and clock file stay as they are.
bool ReplayRunning(const RuntimeApp& app);

}  // namespace gba
