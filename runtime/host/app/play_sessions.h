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
// `firstKeys` are the keys the machine holds before its first frame; a
// recording keeps them, a replay sets its own.
std::string StartSessionFromOptions(RuntimeApp& app, const RuntimeOptions& options, u16 firstKeys);
// Starts recording into `path` from the machine's state now, which must be
// the cartridge's start (a replay starts there), holding `firstKeys`.
void StartRecording(RuntimeApp& app, const std::filesystem::path& path, u16 firstKeys);
// Restarts the game and records from its start into
// "<game>-YYYYMMDD-HHMMSS.vrec" beside the executable (the menu's and the
// hotkey's recording); returns that path.
std::filesystem::path StartRecordingBesideGame(RuntimeApp& app);
// Ends a recording under way and writes it; true when written (or none ran).
bool StopRecording(RuntimeApp& app);
// The keys to give the next emulated frame (the replay's, or `liveKeys`,
// recorded when recording); moves the session's clock on by that frame.
u16 SessionFrameKeys(RuntimeApp& app, u16 liveKeys);
// A replay is running: the player's battery save and clock file stay as they are.
bool ReplayRunning(const RuntimeApp& app);

}  // namespace gba
