#pragma once
// The per-user install of updates: each version unpacked into a folder of
// its own under the data folder's "app", and the link "app/current" naming
// the version that starts.
//
//   app/1.9.0/vantrel        a version's program and its files
//   app/current -> 1.9.0     moved in one rename once a version is complete
//   app/1.9.0.partial/       a version being unpacked (removed at the next
//                            start when a crash left it)
//
// The version that ran before stays until the version `current` names has
// started once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::config {

// The program's file name in a version folder.
inline constexpr std::string_view kInstalledProgramName = "vantrel";

struct InstallFolder {
    std::filesystem::path root;  // the data folder + "app"

    static InstallFolder in_data_folder(const std::filesystem::path& data_dir) { return {data_dir / "app"}; }
    std::filesystem::path current_link() const { return root / "current"; }
    std::filesystem::path version_folder(std::string_view version) const { return root / std::string(version); }
    std::filesystem::path staging_folder(std::string_view version) const {
        return root / (std::string(version) + ".partial");
    }
    // The program `current` starts: root/current/vantrel.
    std::filesystem::path current_program() const { return current_link() / std::string(kInstalledProgramName); }
    // The version folder `current` names, when the link exists.
    std::optional<std::string> current_version() const;
};

// Unpacks the verified archive into a new folder for `version` (a version
// text without "/"), checks that it holds the program, then moves `current`
// to it. Any failure leaves `current` and the installed versions as they
// were and removes what was unpacked. Installing the version `current`
// already names does nothing.
std::expected<void, std::string> install_update(const InstallFolder& folder, const std::filesystem::path& archive,
                                                std::string_view version);

// For a program started from outside `folder` (the Debian package's
// /usr/bin/vantrel, say): the program `current` starts, when `current` names
// a version above `running_version` and its folder holds the program; else
// nothing. The newer of the two then runs, however the program was started.
std::optional<std::filesystem::path> newer_update_than(const InstallFolder& folder, std::string_view running_version,
                                                       const std::filesystem::path& running_program);

struct TidyReport {
    int partial_removed = 0;
    int versions_removed = 0;
};

// At start-up: removes the folders an interrupted install left, and, when
// the running program is the one `current` names (the new version has
// started), every other version folder. Failures are skipped: the next
// start tries again.
TidyReport tidy_install_folder(const InstallFolder& folder, const std::filesystem::path& running_program);

}  // namespace vantrel::config
