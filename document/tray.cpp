#include "document/tray.h"

#include <cstdint>

namespace loopdeck {

TrayPicture TrayPictureOf(int mode) {
    constexpr TrayPicture kPictures[] = {TrayPicture::Idle, TrayPicture::Recording,
                                         TrayPicture::Recording, TrayPicture::Playing,
                                         TrayPicture::HotkeysOff};
    return mode > 0 && mode < 5 ? kPictures[mode] : TrayPicture::Idle;
}

namespace {

// The length of the UTF-8 sequence that begins with `lead` (1 for a byte
// that begins none, so that a stray byte is stepped over, never split).
std::size_t SequenceLength(unsigned char lead) {
    return lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

std::string TrayTip(const std::string& status) {
    constexpr std::size_t kEllipsisUnits = 3;
    std::size_t units = 0;
    std::size_t fits = 0;     // bytes that fit with the "..." after them
    std::size_t lastWord = 0; // bytes up to the last blank within `fits`
    for (std::size_t i = 0; i < status.size();) {
        const auto lead = static_cast<unsigned char>(status[i]);
        std::size_t length = SequenceLength(lead);
        if (i + length > status.size())
            length = status.size() - i;
        // Beyond the Basic Multilingual Plane a character takes two units.
        units += length == 4 ? 2 : 1;
        if (units > kTrayTipUnits) {
            const std::size_t cut = lastWord > 0 ? lastWord : fits;
            return status.substr(0, cut) + "...";
        }
        if (units <= kTrayTipUnits - kEllipsisUnits) {
            if (lead == ' ' && i > 0)
                lastWord = i;
            fits = i + length;
        }
        i += length;
    }
    return status;
}

TrayMenuItems TrayMenu(bool hotkeysOn, bool flowRunning) {
    return {{
        {TrayCommand::Show, "Show Loopdeck", true, false},
        {TrayCommand::Hotkeys, "Hotkeys on", !flowRunning, hotkeysOn},
        {TrayCommand::Exit, "Exit", !flowRunning, false},
    }};
}

CTrayState::Change CTrayState::Update(int mode, const std::string& status) {
    Change change;
    const TrayPicture picture = TrayPictureOf(mode);
    if (!m_drawn || picture != m_picture) {
        m_picture = picture;
        change.picture = true;
    }
    std::string tip = TrayTip(status);
    if (!m_drawn || tip != m_tip) {
        m_tip = std::move(tip);
        change.tip = true;
    }
    m_drawn = true;
    return change;
}

} // namespace loopdeck
