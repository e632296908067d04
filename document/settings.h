// The settings file: the worksheet last saved or completely loaded on its
// first line, as every version of Loopdeck reads it, then one line for each
// setting that differs from its default ("record-moves=0"). A file of the
// defaults is the one line older versions write; lines a version does not
// know are skipped, so an older version keeps working with a newer file.
#pragma once

#include <string>

#include "worksheet/worksheet.h"

namespace loopdeck {

using worksheet::NativePath;

struct Settings {
    NativePath lastWorksheet;     // empty: none
    bool recordMoves = true;      // a recording keeps the pointer's path
    bool minimizeToTray = false;  // minimized, the window leaves the taskbar for the notification area
};

Settings ReadSettingsText(const std::string& text);
std::string SettingsText(const Settings& settings);

// The file's settings; the defaults when it is missing or unreadable.
Settings ReadSettingsFile(const NativePath& file);
// Writes all of them at once; false with `error` when it could not.
bool WriteSettingsFile(const NativePath& file, const Settings& settings, std::string& error);

} // namespace loopdeck
