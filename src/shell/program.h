#pragma once

#include "shell/launch_options.h"
// The program from its entry to its end.

namespace vantrel::shell {

// First the hand-over to this user's newer update, when this program is not
// one of the per-user install's (config::newer_update_than). Then
// `vantrel --version` prints "Vantrel <version>" and ends with 0. Otherwise,
// in this order: the start-up clock, the panic hook and the first mark
// (core::prepare_process); GDK held to its X11 backend; the hand-over to a
// running instance, which ends this launch with 0; the application context
// built on a thread with an 8 MiB stack (101 when it cannot be); GTK; the
// signals that end the program; the start-up sequence (setup_app); the GTK
// loop; the run events. The exit code.
int run_program(int argc, char** argv, LaunchOptions launch);

}  // namespace vantrel::shell
