#pragma once
// The program's icon as image files: the tray's, and the ones the desktop
// integration installs into the user's icon theme for the desktop entry and
// the notifications. The icon is drawn at 16 × 16 pixels; larger sizes are
// the same pixels enlarged, each pixel a square.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "desktop/deep_link_entry.h"

namespace vantrel::shell {

inline constexpr int kProgramIconSize = 16;

// `rgba`: kProgramIconSize² RGBA pixels, enlarged `scale` times, as PNG.
std::expected<std::string, std::string> program_icon_png(std::span<const std::uint8_t> rgba, int scale = 1);

// The icon theme's files: 16 and 64 pixels a side. Empty when the pixels
// are not the icon's.
std::vector<desktop::ProgramIconFile> program_icon_files(std::span<const std::uint8_t> rgba);

}  // namespace vantrel::shell
