// Where the page's file writes may go: the program's folders, or exactly the
// path the last save dialog returned; nothing else of the user's folders.

#include <gtest/gtest.h>

#include <filesystem>

#include "config/page_write_rule.h"
#include "support/sample_base_folders.h"
#include "support/scratch_folder.h"

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;

// The call is obtained from decide_access with the program's own capability table, so these tests
// start from the same decision as a real write from the "main" window. The check is an EXPECT
// because the ASSERT macros cannot be used in a function that returns a value.
AllowedCall write_file_call() {
    auto call = decide_access(capability_table(), "plugin:fs|write_file", "main", PageOrigin::Application);
    EXPECT_TRUE(call);
    return *call;
}

// The user chose /home/ana/Documents/cr.pdf; Documents is a link to /srv/ana/Documents.
const SavedPath kSaved{"/home/ana/Documents/cr.pdf", "/srv/ana/Documents", "cr.pdf"};

// One request and the answer wanted for it. An accepted path is split in two: anchor is the folder
// the walk starts from and below is the rest, relative to it. The saved path, for example, gives
// "/" and "srv/ana/Documents/cr.pdf".
struct Case {
    const char* path;
    // Says whether kSaved is handed over with the request. The same path appears with true and
    // with false, which shows that the permission comes from the saved path and not from the
    // location.
    bool with_saved;
    const char* anchor;  // nullptr: refused
    // Not looked at when anchor is nullptr, so refused rows leave it null as well.
    const char* below;
    // True when the anchor is one of the program's own folders, false when the write is allowed
    // through the saved path.
    bool program_folder;
};

// Runs each path through page_write_target with the same folders and the same allowed call, so the
// path and the presence of a saved path are all that varies between rows.
TEST(PageWriteRule, OnlyTheProgramsFoldersAndTheSavedPathAreWritable) {
    const Case cases[] = {
        // The saved path, in its tidy forms: walked from the root through the
        // folder it resolved to when chosen.
        {"/home/ana/Documents/cr.pdf", true, "/", "srv/ana/Documents/cr.pdf", false},
        {"/home/ana//Documents/./cr.pdf", true, "/", "srv/ana/Documents/cr.pdf", false},
        // The rest of the documents folder is not, and no save grants nothing.
        {"/home/ana/Documents/autre.pdf", true, nullptr, nullptr, false},
        {"/home/ana/Documents/cr.pdf", false, nullptr, nullptr, false},
        {"/home/ana/Documents/cr.pdf/x", true, nullptr, nullptr, false},
        {"/home/ana/.bashrc", true, nullptr, nullptr, false},
        {"/home/ana/Bureau/notes.txt", true, nullptr, nullptr, false},
        // The program's folders, below them only.
        {"/home/ana/.local/share/vantrel-desktop/exports/a.json", false, "/home/ana/.local/share/vantrel-desktop",
         "exports/a.json", true},
        {"/home/ana/.cache/vantrel-desktop/img.bin", false, "/home/ana/.cache/vantrel-desktop", "img.bin", true},
        {"/home/ana/.config/vantrel-desktop/c", false, "/home/ana/.config/vantrel-desktop", "c", true},
        {"/home/ana/.local/state/vantrel-desktop/s/", false, "/home/ana/.local/state/vantrel-desktop", "s", true},
        {"/home/ana/.local/share/vantrel-desktop", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktopx/a", false, nullptr, nullptr, false},
        // Not the installed program, nor the files the program keeps itself.
        {"/home/ana/.local/share/vantrel-desktop/app/1.9.0/vantrel", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/app/current", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/app", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/wake.json", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/wake.json.4242.tmp", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/vantrel.pid", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/queue.json", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/queue.json.lock", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/results.json", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/preferences.json", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/window_state.json", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/recording_session.json", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop//./wake.json", false, nullptr, nullptr, false},
        // Names that only look like them are the page's as before.
        {"/home/ana/.local/share/vantrel-desktop/exports/queue.json", false, "/home/ana/.local/share/vantrel-desktop",
         "exports/queue.json", true},
        {"/home/ana/.local/share/vantrel-desktop/apps/x", false, "/home/ana/.local/share/vantrel-desktop", "apps/x",
         true},
        {"/home/ana/.local/share/vantrel-desktop/wake.jsonx", false, "/home/ana/.local/share/vantrel-desktop",
         "wake.jsonx", true},
        {"/home/ana/.cache/vantrel-desktop/wake.json", false, "/home/ana/.cache/vantrel-desktop", "wake.json", true},
        // ".." is refused wherever it is, even when it would stay inside.
        {"/home/ana/.local/share/vantrel-desktop/../../.bashrc", false, nullptr, nullptr, false},
        {"/home/ana/.local/share/vantrel-desktop/logs/../a", false, nullptr, nullptr, false},
        {"/home/ana/Documents/../Documents/cr.pdf", true, nullptr, nullptr, false},
        // The temporary folder and the system's are not the program's.
        {"/tmp/a", false, nullptr, nullptr, false},
        {"/etc/passwd", false, nullptr, nullptr, false},
        {"relative/a", false, nullptr, nullptr, false},
        {"", false, nullptr, nullptr, false},
    };
    // These are the folders of the user "ana" that the paths in the table are written against; a
    // change to the sample folders has to be matched in the rows.
    const BaseFolders folders = testing::ana_base_folders();
    const AllowedCall call = write_file_call();
    for (const Case& c : cases) {
        auto target = page_write_target(call, folders, c.path, c.with_saved ? std::optional(kSaved) : std::nullopt);
        // A refusal repeats the path exactly as the page gave it, not its tidied form: the row
        // with "//./wake.json" expects those characters in the text. The continue keeps the checks
        // below from reading a target that does not exist.
        if (c.anchor == nullptr) {
            ASSERT_FALSE(target) << c.path;
            EXPECT_EQ(target.error(), std::string("forbidden path: ") + c.path);
            continue;
        }
        ASSERT_TRUE(target) << c.path << ": " << target.error();
        EXPECT_EQ(target->anchor, fs::path(c.anchor)) << c.path;
        // Paths compare element by element, and a trailing slash counts as an empty last element.
        // The row ending in "/s/" therefore passes only if the slash is gone and below is plain
        // "s".
        EXPECT_EQ(target->below, fs::path(c.below)) << c.path;
        EXPECT_EQ(target->program_folder, c.program_folder) << c.path;
    }
}

// An empty base folder stands for one the desktop does not have. Taken as a prefix, an empty path
// would match everything, so it has to be skipped instead of compared.
TEST(PageWriteRule, AFolderTheDesktopLacksCoversNothing) {
    BaseFolders folders = testing::ana_base_folders();
    folders.app_cache.clear();
    // The first path would be let through if the empty folder counted as a parent of every path;
    // the second lies where the cache folder would have been and must have lost its permission
    // with it.
    EXPECT_FALSE(page_write_target(write_file_call(), folders, "/a", std::nullopt));
    EXPECT_FALSE(page_write_target(write_file_call(), folders, "/home/ana/.cache/vantrel-desktop/x", std::nullopt));
}

// Checks on real links that remember_saved_path resolves the folder at the moment of choosing, and
// that page_write_target later uses this stored result and does not resolve again.
TEST(PageWriteRule, TheSavedPathKeepsTheFolderItResolvedToWhenChosen) {
    testing::ScratchFolder scratch;
    fs::create_directories(scratch / "real/Documents");
    // With this link, link/Documents and real/Documents are the same folder under two names, one
    // as the user sees it and one resolved.
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    // Taken in canonical form because the scratch folder's own path may itself pass through links,
    // and the stored folder is compared with the fully resolved one.
    const fs::path real = fs::canonical(scratch / "real/Documents");

    auto saved = remember_saved_path((scratch / "link/Documents//cr.pdf").string());
    ASSERT_TRUE(saved);
    // The chosen path keeps the link in it, since later requests are matched against what the
    // dialog returned; only the folder is stored resolved.
    EXPECT_EQ(saved->chosen, scratch / "link/Documents/cr.pdf");
    EXPECT_EQ(saved->folder, real);
    EXPECT_EQ(saved->name, fs::path("cr.pdf"));

    // Moving the link afterwards changes nothing of the decision.
    fs::remove(scratch / "link");
    // The same link now leads to the scratch folder itself, where there is no Documents. Resolving
    // the path again at this point could not give real/Documents.
    fs::create_directory_symlink(scratch.path(), scratch / "link");
    auto target = page_write_target(write_file_call(), testing::ana_base_folders(),
                                    (scratch / "link/Documents/cr.pdf").string(), saved);
    ASSERT_TRUE(target);
    // Joining the two parts tests the place the write would reach, wherever the split between
    // anchor and below falls.
    EXPECT_EQ(target->anchor / target->below, real / "cr.pdf");

    // Refused in turn: a folder that does not exist and so cannot be resolved, a relative path, a
    // path without a file name, and a path with ".." even though it leads to the existing folder.
    EXPECT_FALSE(remember_saved_path((scratch / "missing/cr.pdf").string()));
    EXPECT_FALSE(remember_saved_path("cr.pdf"));
    EXPECT_FALSE(remember_saved_path("/"));
    EXPECT_FALSE(remember_saved_path((scratch / "real/../real/Documents/cr.pdf").string()));
}

}  // namespace
}  // namespace vantrel::config
