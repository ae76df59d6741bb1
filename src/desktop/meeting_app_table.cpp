/*
 * Holds the fixed tables that meeting detection scans. Each function returns a reference to a
 * static vector, built on its first call and kept until the program ends. Row order matters,
 * because the scans stop at the first row that fits.
 */
#include "desktop/meeting_app_table.h"

namespace vantrel::desktop {

// The Linux program names of each application. Names still to be confirmed
// on real installs: "webex", "ciscocollabhost" (Webex), "ringcentral" and
// "goto". WhatsApp has no Linux program: its row never matches but keeps
// its place.
const std::vector<MeetingAppRow>& meeting_app_table() {
    // The number is the TCP threshold: Zoom is in a call with 4 TCP connections or a single UDP
    // endpoint, while std::nullopt leaves the decision for Discord to UDP alone.
    static const std::vector<MeetingAppRow> table{
        {"Microsoft Teams",
         {"teams-for-linux", "teams"},
         {"teams-for-linux", "teams"},
         4,
         CountLine::TcpAndUdp,
         "Teams"},
        {"Zoom", {"zoom"}, {"zoom"}, 4, CountLine::TcpAndUdp, "Zoom"},
        {"Discord", {"discord"}, {"discord"}, std::nullopt, CountLine::UdpOnly, "Discord"},
        {"Webex", {"webex", "ciscocollabhost"}, {"webex", "ciscocollabhost"}, 4, CountLine::TcpAndUdp, "Webex"},
        {"Slack", {"slack"}, {"slack"}, std::nullopt, CountLine::UdpOnly, "Slack"},
        {"Skype", {"skypeforlinux"}, {"skypeforlinux"}, 4, CountLine::None, {}},
        {"WhatsApp", {}, {}, std::nullopt, CountLine::None, {}},
        {"RingCentral", {"ringcentral"}, {"ringcentral"}, 4, CountLine::None, {}},
        {"GoToMeeting", {"goto"}, {"goto"}, 3, CountLine::None, {}},
    };
    return table;
}

const std::vector<BrowserRow>& browser_table() {
    // Firefox may run under either of two names, and both are counted. Opera's false keeps its
    // window titles unread, so a meeting there gets the generic web meeting name.
    static const std::vector<BrowserRow> table{
        {"Chrome", "chrome", {"chrome"}},
        {"Edge", "msedge", {"msedge"}},
        {"Firefox", "firefox", {"firefox", "firefox-esr"}},
        {"Brave", "brave", {"brave"}},
        {"Opera", "opera", {"opera"}, false},
    };
    return table;
}

const std::vector<WebPlatformRow>& web_platform_table() {
    // Hosts and phrases must be lower case, since the title is lowered before the search.
    static const std::vector<WebPlatformRow> table{
        {"Google Meet", "meet.google.com", "google meet"},
        {"Microsoft Teams", "teams.microsoft.com", "microsoft teams"},
        {"Zoom", "zoom.us", "zoom meeting"},
        {"Jitsi Meet", "meet.jit.si", "jitsi"},
        {"Whereby", "whereby.com", "whereby"},
    };
    return table;
}

const std::vector<VideoAppRow>& video_app_table() {
    // Patterns match anywhere in a lower-cased name, so "teams" also finds "teams-for-linux".
    static const std::vector<VideoAppRow> table{
        {"Microsoft Teams", {"ms-teams", "msteams", "teams"}},
        {"Zoom", {"zoom"}},
        {"Discord", {"discord"}},
        {"Webex", {"webex", "ciscowebex", "webexmta"}},
        {"Skype", {"skype"}},
        {"Slack", {"slack"}},
        {"RingCentral", {"ringcentral"}},
        {"GoToMeeting", {"gotomeeting", "g2m", "goto"}},  // "goto": its Linux program
        {"WhatsApp", {"whatsapp"}},
        {"Loom", {"loom"}},
    };
    return table;
}

}  // namespace vantrel::desktop
