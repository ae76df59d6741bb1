// Writes the program's icon in an icon theme's layout, for the package:
//
//   icon_files DIR SIZE...   →   DIR/<SIZE>x<SIZE>/apps/vantrel.png
//
// Each size is the 16-pixel drawing enlarged a whole number of times, each
// pixel a square, as the desktop integration installs it for the user.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "config/app_context.h"
#include "platform/notifications.h"
#include "shell/program_icon.h"

int main(int argc, char** argv) {
    namespace shell = vantrel::shell;
    if (argc < 3) {
        std::cerr << "usage: icon_files DIR SIZE...\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < shell::kProgramIconSize || size % shell::kProgramIconSize != 0) {
            std::cerr << "icon_files: " << argv[i] << " is not a multiple of " << shell::kProgramIconSize << "\n";
            return 2;
        }
        auto png = shell::program_icon_png(vantrel::config::default_window_icon(), size / shell::kProgramIconSize);
        if (!png) {
            std::cerr << "icon_files: " << png.error() << "\n";
            return 1;
        }
        const std::string side = std::to_string(size);
        const auto path = folder / (side + "x" + side) / "apps" /
                          (std::string(vantrel::platform::kProgramIconName) + ".png");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(png->data(), static_cast<std::streamsize>(png->size()));
        if (!out.flush()) {
            std::cerr << "icon_files: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
