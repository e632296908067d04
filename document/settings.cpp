#include "document/settings.h"

#include <cstdint>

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
constexpr Switch kSwitches[] = {
    {"record-moves", &Settings::recordMoves, true},
    {"minimize-to-tray", &Settings::minimizeToTray, false},
};

} // namespace

Settings ReadSettingsText(const std::string& text) {
    Settings settings;
    std::size_t at = 0;
    for (bool first = true; at <= text.size(); first = false) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n')
            ++at;
        if (first) {
            settings.lastWorksheet = worksheet::PathFromText(line);
            continue;
        }
        for (const Switch& s : kSwitches) {
            const std::string name = std::string(s.name) + "=";
            if (line == name + "0" || line == name + "1")
                settings.*s.value = line.back() == '1';
        }
    }
    return settings;
}

std::string SettingsText(const Settings& settings) {
    std::string text = worksheet::PathText(settings.lastWorksheet) + "\n";
    for (const Switch& s : kSwitches) {
        if (settings.*s.value != s.byDefault)
            text += std::string(s.name) + (settings.*s.value ? "=1\n" : "=0\n");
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
