#pragma once
// The process-wide window flags, false at start. Set and cleared with
// sequentially consistent exchanges, read with plain atomic loads, from any
// thread.
//
// - main_hidden_by_user: the user hid the main window to the tray; a restore
//   from compact mode in progress gives way to it.
// - window_transition_active: a restore from compact mode is moving the main
//   window; its intermediate sizes and positions are not remembered.
// - frontend_mounted: the page reported itself mounted; never cleared.
// - shell_recording_active: the page's own view of whether a recording runs
//   (set_recording_active); with the page mounted it keeps the close box from
//   quitting.
// - tray_host_present: a tray host shows the program's icon, so a window
//   hidden to the tray can be found again.

namespace vantrel::desktop {

bool main_hidden_by_user();
void set_main_hidden_by_user(bool value);

bool window_transition_active();
void set_window_transition_active(bool value);

bool frontend_mounted();
void mark_frontend_mounted();

bool shell_recording_active();
void set_shell_recording_active(bool value);

bool tray_host_present();
void set_tray_host_present(bool value);

}  // namespace vantrel::desktop
