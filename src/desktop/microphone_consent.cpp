/*
 * Answers the consent question with a constant; no system call is made.
 */
#include "desktop/microphone_consent.h"

namespace vantrel::desktop {

std::uint8_t microphone_consent_status() { return kPermissionNotDenied; }

}  // namespace vantrel::desktop
