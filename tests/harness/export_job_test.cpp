// export_job through the real harness, on a queue written before it starts:
// only files inside the audio folder are handed out, links and ".." resolved.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "queue/queue_file.h"
#include "queue/queue_job.h"
#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Env = std::map<std::string, std::optional<std::string>>;

TEST(ExportJob, HandsOutOnlyFilesInsideTheAudioFolder) {
    ScratchFolder root{"vantrel-export-job-"};
    // The data folder is reached through a link: the stored paths and the
    // audio folder are both compared in their resolved form.
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "data");
    const fs::path data_dir = root / "data" / "vantrel-desktop";
    const fs::path audio_dir = data_dir / "audio";
    fs::create_directories(audio_dir / "inner");
    fs::create_directories(root / "elsewhere");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next step uses it. A stream creates no parent folders, so the folders have to be made first.
    auto touch = [](const fs::path& path) { std::ofstream(path) << "RIFF"; };
    touch(audio_dir / "kept.wav");
    touch(audio_dir / "inner" / "deep.wav");
    touch(audio_dir / "gone.wav");
    touch(data_dir / "preferences.json");
    touch(root / "elsewhere" / "secret.wav");
    // Two links cross the border in opposite directions: link-out.wav sits in the audio folder but
    // leads out of it, link-in.wav sits outside but leads to kept.wav. A test on the path as
    // written would judge both wrongly.
    fs::create_symlink(root / "elsewhere" / "secret.wav", audio_dir / "link-out.wav");
    fs::create_symlink(audio_dir / "kept.wav", root / "elsewhere" / "link-in.wav");

    struct Case {
        std::string id;
        // Goes into the queue unresolved, and an accepted reply gives back this same text:
        // "dots-in" is answered with ".../inner/../kept.wav", not with the shorter path it
        // resolves to.
        fs::path stored;
        json reply;
    };
    // "folder-itself" shows that the audio folder counts as inside itself and that a folder passes
    // the existence test. "gone" gets an error of its own, so a missing file inside the folder is
    // told apart from a path outside it.
    const std::vector<Case> cases = {
        {"kept", audio_dir / "kept.wav", {{"ok", (audio_dir / "kept.wav").string()}}},
        {"deep", audio_dir / "inner" / "deep.wav", {{"ok", (audio_dir / "inner" / "deep.wav").string()}}},
        {"dots-in",
         audio_dir / "inner" / ".." / "kept.wav",
         {{"ok", (audio_dir / "inner" / ".." / "kept.wav").string()}}},
        {"link-in", root / "elsewhere" / "link-in.wav", {{"ok", (root / "elsewhere" / "link-in.wav").string()}}},
        {"data-folder", data_dir / "preferences.json", {{"err", "Invalid file path"}}},
        {"dots-out", audio_dir / ".." / "preferences.json", {{"err", "Invalid file path"}}},
        {"link-out", audio_dir / "link-out.wav", {{"err", "Invalid file path"}}},
        {"elsewhere", root / "elsewhere" / "secret.wav", {{"err", "Invalid file path"}}},
        {"folder-itself", audio_dir, {{"ok", audio_dir.string()}}},
        {"gone", audio_dir / "gone.wav", {{"err", "File does not exist"}}},
    };
    std::vector<queue::QueueJob> jobs;
    for (const auto& c : cases) {
        // The id is then replaced by the case's own, so that the calls and the expected log lines
        // below can name the job.
        jobs.push_back(queue::QueueJob::create(c.stored, c.id, 1));
        jobs.back().id = c.id;
    }
    std::ofstream(data_dir / "queue.json") << queue::queue_file_text(jobs);

    // The variable names the link "data", not "real", so the harness's own data folder is an
    // unresolved path too.
    HarnessProcess harness(Env{{"XDG_DATA_HOME", (root / "data").string()}});
    // Removed once the start-up has kept its job (it answers only then): the
    // path test passes on the unresolved paths, then the file is missing.
    ASSERT_EQ(harness.call("list_jobs")["ok"].size(), cases.size());
    fs::remove(audio_dir / "gone.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(harness.call("export_job", {{"jobId", c.id}}), c.reply);
    }
    // An unknown id is answered with null under "ok" and shows only in the log; a missing key is
    // an error.
    EXPECT_EQ(harness.call("export_job", {{"jobId", "no-such-job"}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("export_job", json::object()),
              (json{{"err",
                     "invalid args `jobId` for command `export_job`: command export_job missing required key jobId"}}));
    EXPECT_EQ(harness.finish(), 0);

    // Read after finish(), so the text includes what the last calls wrote.
    const std::string said = harness.standard_error();
    EXPECT_NE(said.find("📤 [CORIX] export_job called for: kept\n"), std::string::npos);
    EXPECT_NE(said.find("✅ [CORIX] Job kept file path: " + (audio_dir / "kept.wav").string() + "\n"),
              std::string::npos);
    // A refusal logs the resolved target, hence canonical(); the lines for found and missing files
    // log the path as stored.
    EXPECT_NE(said.find("🚫 [CORIX] export_job refusé : chemin hors data dir job=link-out path=\"" +
                        fs::canonical(root / "elsewhere" / "secret.wav").string() + "\"\n"),
              std::string::npos);
    EXPECT_NE(said.find("⚠️ [CORIX] Job gone file does not exist: " + (audio_dir / "gone.wav").string() + "\n"),
              std::string::npos);
    EXPECT_NE(said.find("⚠️ [CORIX] Job no-such-job not found\n"), std::string::npos);
    // Nothing is copied, moved or opened.
    EXPECT_TRUE(fs::exists(audio_dir / "kept.wav"));
    EXPECT_TRUE(fs::exists(root / "elsewhere" / "secret.wav"));
}

}  // namespace
}  // namespace vantrel::testing
