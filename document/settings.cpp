/*
 * Converts between Settings and the text of the settings file, and reads and writes that file.
 * Line one is the worksheet's path, and the lines after it are switches looked up in kSwitches.
 * Reading starts from the defaults and writing leaves out values equal to them, so both directions
 * depend on the same table.
 */
#include "document/settings.h"

#include <cstdint>
#include <string_view>

#include "document/document.h"
#include "worksheet/file_io.h"

namespace loopdeck {

namespace {

// The settings a line after the first may set: "name=0" or "name=1".
struct Switch {
    const char* name;
    bool Settings::*value;
    bool byDefault;
};
// byDefault must agree with the initial value in Settings: a value equal to it is not written, and
// the reader then falls back to that initial value.
constexpr Switch kSwitches[] = {
    {"record-moves", &Settings::recordMoves, true},
    {"minimize-to-tray", &Settings::minimizeToTray, false},
};

} // namespace

Settings ReadSettingsText(const std::string& text) {
    Settings settings;
    const std::string_view all(text);
    for (std::size_t at = 0, n = 0; at <= all.size(); ++n) {
        std::size_t end = all.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view line = all.substr(at, end - at);
        // A "\r\n" is stepped over as one line break. At the end of the text this goes one past
        // the size, which ends the loop.
        at = end + (all.substr(end, 2) == "\r\n" ? 2 : 1);
        if (n == 0) {
            settings.lastWorksheet = worksheet::PathFromText(line);
            continue;
        }
        // "name=0" or "name=1"; anything else is some other version's.
        const std::size_t equals = line.size() - 2;
        // The index wraps for lines under two characters, so the length is tested before it is
        // used. In "record-moves=0", 14 characters long, it is 12, the place of the "=".
        if (line.size() < 3 || line[equals] != '=' || (line.back() != '0' && line.back() != '1'))
            continue;
        for (const Switch& s : kSwitches) {
            if (line.substr(0, equals) == s.name)
                settings.*s.value = line.back() == '1';
        }
    }
    return settings;
}

std::string SettingsText(const Settings& settings) {
    std::string text = worksheet::PathText(settings.lastWorksheet);
    text += '\n';
    for (const Switch& s : kSwitches) {
        if (settings.*s.value != s.byDefault) {
            text += s.name;
            text += settings.*s.value ? "=1\n" : "=0\n";
        }
    }
    return text;
}

Settings ReadSettingsFile(const NativePath& file) {
    worksheet::CInputFile input;
    std::string error;
    if (file.empty() || !input.Open(file, error))
        return {};
    // A path and a few switches; anything past this is no settings file's.
    std::string text(32 * 1024, '\0');
    std::size_t size = 0;
    // A read may deliver less than was asked for, so it is repeated until the buffer is full or a
    // read returns 0 or less.
    for (std::ptrdiff_t n; size < text.size() && (n = input.Read(text.data() + size, text.size() - size)) > 0;)
        size += static_cast<std::size_t>(n);
    text.resize(size);
    return ReadSettingsText(text);
}

bool WriteSettingsFile(const NativePath& file, const Settings& settings, std::string& error) {
    if (!MakeFolders(FolderOf(file), error))
        return false;
    const std::string text = SettingsText(settings);
    worksheet::CAtomicFile out;
    return out.Create(file, [&] { return std::uint64_t{text.size()}; }, error) &&
           out.Write(text.data(), text.size(), error) && out.Commit(error);
}

} // namespace loopdeck
