// The runtime's writes of the player's data through its PlayerFileWriter:
// the battery save, the selected state slot and the settings file; the
// frame boundary and exit steps that retry what failed; and the notices for
// files found unusable at start-up.
#pragma once

#include <ostream>
#include <string>

#include "common/gba_types.h"

namespace gba {

class RuntimeApp;
class BatterySaveSchedule;

// Loads the battery save. A file that exists but cannot be used is left as
// it is: the game's saves go to "<game>.sav.new" beside it (loaded from
// there when that file exists), reported on `err` and kept for a notice.
void LoadBatterySave(RuntimeApp& app, std::ostream& err);
// The cartridge clock's setting from "<game>.rtc" when the cartridge has a
// clock; a file that holds none is reported and the clock starts at the
// host's time.
void LoadClockSetting(RuntimeApp& app, std::ostream& err);
// Reads the settings file (interactive runs), reporting a file kept aside.
void LoadSettingsFile(RuntimeApp& app, std::ostream& err);
// Reports state slots whose files exist but cannot be read.
void ReportUnreadableStateSlots(RuntimeApp& app, std::ostream& err);
// The start-up notices of the files above in the effective language, one
// line each; empty when every file could be used.
std::string StartupFileNotices(const RuntimeApp& app);

// Each writes now and, on failure, keeps the write for the retries.
bool WriteBatterySave(RuntimeApp& app);
bool WriteSelectedStateSlot(RuntimeApp& app, s64 savedAt);
// Writes the clock's setting when the game changed it since it was read or written.
bool WriteClockSettingIfChanged(RuntimeApp& app);
// Writes the settings file when the settings differ from it.
bool WriteSettingsIfChanged(RuntimeApp& app);

// At each frame boundary of the interactive run: the battery save when its
// schedule says so, a changed clock setting, then every failed write again; updates the notice that
// stays while a write is failing.
void SaveAtFrameBoundary(RuntimeApp& app, BatterySaveSchedule& batterySave);
// At exit: a dirty battery save, a changed clock setting, changed settings, and every failed write
// once more. What still could not be written is said on `err`; false then.
bool SaveAtExit(RuntimeApp& app, bool writeSettings, std::ostream& err);

// The notice that stays while writes fail, one line per file; empty when none.
std::string FailedWritesNotice(const RuntimeApp& app);

}  // namespace gba
