#pragma once
// Where the running program lives.

#include <optional>
#include <string>

#include "platform/files.h"

namespace vantrel::platform {

// The full path of the running executable (the target of /proc/self/exe).
// A program replaced on disk while it runs (an update) reads as the path it
// was started from, without the system's " (deleted)" mark.
FileResult<std::string> own_executable_path();

// The path that starts this program again, for desktop entries: the
// executable's own path, except for a per-user install (app/<version>/...,
// beside a link app/current naming that version), where it goes through
// the link, so that entries follow the next update.
FileResult<std::string> program_to_start();

// For a restart: the installed version's program when this program runs
// from a per-user install (app/<version>/<name>) whose app/current link an
// update has moved to another version folder holding <name>; else nothing.
std::optional<std::string> newer_installed_program();

}  // namespace vantrel::platform
