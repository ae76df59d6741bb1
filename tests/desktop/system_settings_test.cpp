/*
 * Checks two texts made for the Linux desktop: the autostart entry, whose Exec line must start
 * exactly the given program, and the command that opens a system settings page. The entry is
 * tested as a round trip, written by the code under test and read back through GLib. The settings
 * command is compared with a table of kinds and desktop names. Nothing is launched in either case;
 * the commands are only split or compared.
 */
#include <glib.h>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/autostart.h"
#include "desktop/settings_pages.h"

namespace vantrel::desktop {
namespace {

// The program an Exec value starts, read back the way a session reads it:
// the key file's string unescaping, then the Exec rules' quoting (which
// GLib's shell parsing follows inside double quotes), then "%%" as "%".
std::string program_started_by(const std::string& entry) {
    // The deleter frees the key file on each of the early returns below.
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_data(file.get(), entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr))
        return "<not a key file>";
    gchar* exec = g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr);
    if (exec == nullptr) return "<no Exec>";
    gint argc = 0;
    gchar** argv = nullptr;
    const bool parsed = g_shell_parse_argv(exec, &argc, &argv, nullptr);
    g_free(exec);
    if (!parsed) return "<Exec does not parse>";
    // An unquoted space would split the path into several arguments; the count is returned as text
    // so that the failed comparison shows it. The string copies argv[0], which is freed on the
    // next line.
    std::string program = argc == 1 ? argv[0] : "<" + std::to_string(argc) + " arguments>";
    g_strfreev(argv);
    // One sign of each pair is erased and the search moves past the other, so "%%%%" becomes "%%"
    // and not "%".
    for (std::size_t at = 0; (at = program.find("%%", at)) != std::string::npos; ++at) program.erase(at, 1);
    return program;
}

TEST(AutostartEntryTest, ExecStartsExactlyTheProgramWhateverItsPathHolds) {
    // Each path holds something that one of the layers treats specially: blanks, quotes, "$",
    // backquotes, backslashes, control characters, or "%f", which is a field code in an Exec line.
    const std::string paths[] = {
        "/usr/bin/vantrel",     "/home/me/My Apps/vantrel", R"(/opt/a"quote/v)",          "/opt/$HOME/`date`/v",
        R"(/opt/back\slash/v)", "/opt/100%/v %f",           "/opt/tab\there/new\nline/v", "/opt/été/v",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(program_started_by(autostart_entry_text(path)), path);
    }
    EXPECT_EQ(desktop_exec_value("/home/me/My Apps/vantrel"), "\"/home/me/My Apps/vantrel\"");
    // The backslash is doubled for the Exec quoting and doubled again for the key file's string
    // escaping, so one becomes four.
    EXPECT_EQ(desktop_exec_value(R"(/a\b)"), R"("/a\\\\b")");
}

TEST(SettingsPagesTest, EachKindOpensItsDesktopsPage) {
    using Argv = std::vector<std::string>;
    struct Case {
        std::string kind;
        std::string desktop;
        std::expected<Argv, std::string> command;
    };
    // The desktop name may be a colon-separated list, as in "ubuntu:GNOME". Kinds are
    // case-sensitive, so "Mic" is unknown. The error texts are compared in full, so a change of
    // wording has to be made here too.
    const Case cases[] = {
        {"screen", "GNOME", Argv{"gnome-control-center", "privacy"}},
        {"notif", "GNOME", Argv{"gnome-control-center", "notifications"}},
        {"mic", "GNOME", Argv{"gnome-control-center", "sound"}},
        {"mic", "ubuntu:GNOME", Argv{"gnome-control-center", "sound"}},
        {"notif", "KDE", Argv{"systemsettings", "kcm_notifications"}},
        {"mic", "KDE", Argv{"systemsettings", "kcm_pulseaudio"}},
        {"screen", "KDE", std::unexpected("start failed: KDE's system settings have no page for \"screen\"")},
        {"mic", "XFCE", std::unexpected("start failed: no settings program is known for the desktop \"XFCE\"")},
        {"mic", "",
         std::unexpected("start failed: no settings program is known for this desktop "
                         "(XDG_CURRENT_DESKTOP is unset)")},
        {"Mic", "GNOME", std::unexpected("unknown settings kind: Mic")},
        {"camera", "KDE", std::unexpected("unknown settings kind: camera")},
        {"", "GNOME", std::unexpected("unknown settings kind: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " on " + c.desktop);
        EXPECT_EQ(settings_page_command(c.kind, c.desktop), c.command);
    }
}

}  // namespace
}  // namespace vantrel::desktop
