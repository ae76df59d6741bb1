#pragma once
// Process-wide state that every backend call of a recording and of the upload
// shares: the signed-in user's bearer token, and the once-per-recording notice
// that the backend refused it.
//
// The token is never written to disk here and never printed: only its length.

#include <optional>
#include <string>

namespace vantrel::backend {

// Replaces the active token; nothing, or an empty text, clears it. Prints
// "[AUTH-STORE] active_user_token set (len=N)" or "(<none>)" to the standard error.
void set_active_user_token(std::optional<std::string> token);

// A copy of the active token, or nothing.
std::optional<std::string> get_active_user_token();

// Called on a 401 answer: the first call since the last recording start warns
// the user that the session expired; later calls do nothing. Safe from any thread.
void notify_session_expired_once();

// Called by the start of every recording: the next 401 warns again.
void reset_session_expired_notice();

}  // namespace vantrel::backend
