#pragma once
// What the program does when the web process behind a window's page dies
// (a crash, the system ending it for memory): the page is loaded again, and
// reads the running recording back at mount. A second death within 30 s of
// the previous one is not answered with another reload, which could loop
// for ever on a page that kills its process each time: the user is told
// instead.

#include <chrono>
#include <optional>

namespace vantrel::desktop {

inline constexpr std::chrono::seconds kWebProcessDeathWindow{30};

class WebProcessDeaths {
public:
    enum class Answer { Reload, Notice };
    Answer on_death(std::chrono::steady_clock::time_point now);

private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace vantrel::desktop
