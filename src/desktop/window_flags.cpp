/*
 * Keeps five independent booleans for the whole process behind plain functions. Each is atomic by
 * itself, but no two are read or changed as one step, so a caller that combines them may see one
 * change before another.
 */
#include "desktop/window_flags.h"

#include <atomic>

namespace vantrel::desktop {
namespace {

std::atomic<bool> hidden_by_user{false};
std::atomic<bool> transition_active{false};
std::atomic<bool> mounted{false};
std::atomic<bool> recording_active{false};
std::atomic<bool> tray_host{false};

}  // namespace

bool main_hidden_by_user() { return hidden_by_user.load(); }
// The old value is dropped, so the caller does not learn whether the flag changed.
void set_main_hidden_by_user(bool value) { hidden_by_user.exchange(value); }

bool window_transition_active() { return transition_active.load(); }
void set_window_transition_active(bool value) { transition_active.exchange(value); }

bool frontend_mounted() { return mounted.load(); }
void mark_frontend_mounted() { mounted.exchange(true); }

bool shell_recording_active() { return recording_active.load(); }
void set_shell_recording_active(bool value) { recording_active.exchange(value); }

bool tray_host_present() { return tray_host.load(); }
void set_tray_host_present(bool value) { tray_host.exchange(value); }

}  // namespace vantrel::desktop
