/*
 * Judges each death against the previous one, whatever its answer was: deaths at 0, 20 and 45 s
 * give Reload, Notice, Notice.
 */
#include "desktop/web_process_deaths.h"

namespace vantrel::desktop {

WebProcessDeaths::Answer WebProcessDeaths::on_death(std::chrono::steady_clock::time_point now) {
    const bool again = last_ && now - *last_ < kWebProcessDeathWindow;
    last_ = now;
    return again ? Answer::Notice : Answer::Reload;
}

}  // namespace vantrel::desktop
