// The queue through the real harness: the start-up load and the commands
// whose bodies are plain queue operations.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "commands/queue_commands.h"
#include "commands/worker_pool.h"
#include "harness/harness.h"
#include "queue/queue_file.h"
#include "queue/queue_handle.h"
#include "queue_test_jobs.h"
#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::queue {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test;
using testing::read_file;
using testing::write_file;

// Runs the harness as a separate program whose data and state folders lie under a scratch root.
// The queue file is loaded at start-up, so a test must write it before it constructs
// HarnessProcess; later changes to the file are not a way to set up jobs.
class QueueCommandsTest : public ::testing::Test {
protected:
    // Creating the audio folder also creates data_dir() above it, which queue.json needs.
    void SetUp() override { fs::create_directories(audio_dir()); }
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"XDG_DATA_HOME", (root_ / "data").string()}, {"XDG_STATE_HOME", (root_ / "state").string()}};
    }
    fs::path data_dir() const { return root_ / "data/vantrel-desktop"; }
    fs::path audio_dir() const { return data_dir() / "audio"; }
    fs::path queue_path() const { return data_dir() / "queue.json"; }
    // Creates a real file, since start-up drops jobs whose audio is missing, and returns its path
    // for the job's file_path. The size matters where a test checks failed_bytes.
    std::string audio(const std::string& name, std::size_t size = 10) const {
        write_file(audio_dir() / name, std::string(size, 'a'));
        return (audio_dir() / name).string();
    }
    // extension() yields only the last suffix, so queue.json.<stamp>.bak matches while queue.json
    // and its lock do not.
    std::vector<fs::path> backups() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(data_dir()))
            if (entry.path().extension() == ".bak") found.push_back(entry.path());
        return found;
    }
    // Directory order is unspecified, so search the result for single lines and not for an order
    // across files.
    std::string log_text() const {
        std::string text;
        for (const auto& file : fs::directory_iterator(data_dir() / "logs")) text += read_file(file.path());
        return text;
    }

    // A failed job too young for the start-up's purge of old failures.
    static std::string failed_now(const std::string& id, const std::string& path) {
        // The path is pasted in without JSON escaping, so it must hold no quote or backslash.
        return "{\"id\": \"" + id + "\", \"file_path\": \"" + path +
               "\", \"status\": \"failed\", \"retries\": 2, \"updated_at\": \"" + app::format_rfc3339(app::utc_now()) +
               "\"}";
    }

    testing::ScratchFolder root_;
};

TEST_F(QueueCommandsTest, AnUnreadableQueueFileIsSetAsideAndTheProgramStarts) {
    // The first text is cut off inside the jobs array. The second is 12 bytes of valid JSON
    // followed by C3 28: C3 opens a two-byte sequence that 28 cannot complete, so only the
    // encoding is wrong.
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{\"jobs\": [{\"id\": \"a\""},
        {"not UTF-8", std::string("{\"jobs\": []}\xC3\x28", 14)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Clears the previous case's backup, so that exactly one is found below.
        fs::remove_all(root_ / "data");
        fs::create_directories(audio_dir());
        write_file(queue_path(), text);

        testing::HarnessProcess harness(env());
        EXPECT_EQ(harness.call("list_jobs"), (json{{"ok", json::array()}}));
        const json warning = harness.call("take_queue_load_warning");
        ASSERT_TRUE(warning["ok"].is_object()) << warning;
        // The warning is handed out once; taking it clears it.
        EXPECT_EQ(harness.call("take_queue_load_warning"), (json{{"ok", nullptr}}));
        EXPECT_EQ(harness.finish(), 0);

        const auto found = backups();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(std::regex_match(found[0].filename().string(), std::regex(R"(queue\.json\.\d{8}_\d{6}\.bak)")))
            << found[0];
        EXPECT_EQ(read_file(found[0]), text);
        // The backup is a copy: the unreadable original stays byte for byte, and the empty list
        // shown to the caller has not been written over it.
        EXPECT_EQ(read_file(queue_path()), text);
        EXPECT_EQ(warning["ok"]["backup_path"], found[0].string());
        const std::string message = warning["ok"]["message"];
        EXPECT_TRUE(message.starts_with("La file d'attente locale n'a pas pu être lue (")) << message;
        EXPECT_TRUE(message.ends_with("). Une copie de secours a été créée.")) << message;
        EXPECT_NE(harness.standard_error().find("[QUEUE] 📦 Backup créé : " + found[0].string()), std::string::npos);
    }
}

TEST_F(QueueCommandsTest, AQueueFileThatCannotBeReadStopsTheStartUp) {
    // A directory in place of the file makes reading fail with EISDIR, error 21 on Linux. Unlike
    // bad content, which is backed up and replaced by an empty list, a failed read ends the
    // program with status 1.
    fs::create_directories(queue_path());
    testing::HarnessProcess harness(env());
    EXPECT_EQ(harness.finish(), 1);
    EXPECT_NE(harness.standard_error().find("start-up failed: io error: Is a directory (os error 21)\n"),
              std::string::npos)
        << harness.standard_error();
}

TEST_F(QueueCommandsTest, StartUpDropsJobsWithoutAudioAndTheCommandsWorkOnTheRest) {
    const std::string pending = audio("pending.wav");
    const std::string failed = audio("failed.wav", 1000);
    const std::string done = audio("done.wav");
    // Four jobs go in. The file uploaded.wav is never created, so "gone" is dropped at start-up
    // although its status is "done", and p, f and d remain in their order.
    write_file(queue_path(), "{\"jobs\": [" + job_text("p", pending, "pending") + ", " +
                                 job_text("gone", (audio_dir() / "uploaded.wav").string(), "done") + ", " +
                                 failed_now("f", failed) + ", " + job_text("d", done, "done") + "]}");
    testing::HarnessProcess harness(env());

    const json listed = harness.call("list_jobs");
    ASSERT_TRUE(listed["ok"].is_array()) << listed;
    std::vector<std::string> ids;
    for (const auto& job : listed["ok"]) ids.push_back(job["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"p", "f", "d"}));
    // The expected job goes through the queue parser too, so whatever the parser fills in or
    // normalises is on both sides.
    EXPECT_EQ(listed["ok"][0],
              json(parse_queue_file("{\"jobs\": [" + job_text("p", pending, "pending") + "]}")->at(0)));
    // failed_bytes is the size of failed.wav alone, 1000; the two 10-byte files of the other jobs
    // do not count.
    EXPECT_EQ(
        harness.call("get_queue_storage_summary"),
        (json{{"ok", {{"pending_count", 1}, {"failed_count", 1}, {"failed_bytes", 1000}, {"failed_ttl_days", 30}}}}));

    // An unknown id is an ordinary false, not an error, and sends no event because nothing
    // changed.
    EXPECT_EQ(harness.call("delete_job", {{"jobId", "nope"}}), (json{{"ok", false}}));
    EXPECT_TRUE(harness.events().empty());
    EXPECT_EQ(harness.call("delete_job", {{"jobId", "f"}}), (json{{"ok", true}}));
    EXPECT_EQ(harness.events(), (std::vector<json>{{{"event", "queue-updated"}, {"payload", nullptr}}}));
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_EQ(harness.call("delete_job")["err"],
              "invalid args `jobId` for command `delete_job`: command delete_job missing required key jobId");

    EXPECT_EQ(harness.call("purge_successful"), (json{{"ok", nullptr}}));
    // events() accumulates: one from deleting f and one from the purge. The call without jobId
    // added none.
    EXPECT_EQ(harness.events().size(), 2u);
    EXPECT_FALSE(fs::exists(done));  // forgotten with its job, never taken for an orphan
    EXPECT_EQ(harness.call("take_queue_load_warning"), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.finish(), 0);

    // Read after the harness has ended, so this is the state that the next start would load.
    auto on_disk = parse_queue_file(read_file(queue_path()));
    ASSERT_TRUE(on_disk);
    ASSERT_EQ(on_disk->size(), 1u);
    EXPECT_EQ((*on_disk)[0].id, "p");
    const std::string printed = harness.standard_error();
    for (const char* line :
         {"[QUEUE] Purge de 1 job(s) invalide(s) (fichier manquant)\n", "🗑️ [CORIX] delete_job called for: nope\n",
          "⚠️ [CORIX] Job nope not found\n", "✅ [CORIX] Job f deleted\n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << " in\n" << printed;
}

TEST_F(QueueCommandsTest, AFailedSaveIsRejectedWithTheQueueErrorAndTheChangeStaysInMemory) {
    write_file(queue_path(), "{\"jobs\": [" + job_text("p", audio("p.wav"), "pending") + ", " +
                                 job_text("d", audio("d.wav"), "done") + "]}");
    testing::HarnessProcess harness(env());
    // The reply shows that start-up is over, so the obstacle created next can affect only the
    // saves of the later commands.
    ASSERT_EQ(harness.call("list_jobs")["ok"].size(), 2u);
    // A directory where the lock file belongs makes every save fail with EISDIR, while queue.json
    // itself stays readable.
    fs::create_directories(data_dir() / "queue.json.lock");
    EXPECT_EQ(harness.call("purge_successful"), (json{{"err", "queue: io error: Is a directory (os error 21)"}}));
    EXPECT_EQ(harness.call("delete_job", {{"jobId", "p"}}),
              (json{{"err", "queue: io error: Is a directory (os error 21)"}}));
    // No event goes out for a change that was not saved, even though the list in memory is already
    // different.
    EXPECT_TRUE(harness.events().empty());
    EXPECT_EQ(harness.call("list_jobs"), (json{{"ok", json::array()}}));
    EXPECT_EQ(harness.finish(), 0);
    // Memory and disk now disagree: the list is empty, but the file still holds both jobs, so they
    // would be loaded again at the next start.
    EXPECT_EQ(parse_queue_file(read_file(queue_path()))->size(), 2u);
    EXPECT_NE(harness.standard_error().find(
                  "❌ [CORIX] Error deleting job p: Queue(\"io error: Is a directory (os error 21)\")\n"),
              std::string::npos)
        << harness.standard_error();
}

TEST_F(QueueCommandsTest, ARepairThatCannotBeSavedIsLoggedAndKeptInMemory) {
    // This job needs two repairs at start-up: "uploading" goes back to "pending", since no upload
    // survives a restart, and the token is removed.
    write_file(queue_path(),
               "{\"jobs\": [" + job_text("p", audio("p.wav"), "uploading", "\"token\": \"secret\"") + "]}");
    // Made before the harness starts, unlike in the previous test, because here the save during
    // start-up has to fail.
    fs::create_directories(data_dir() / "queue.json.lock");
    testing::HarnessProcess harness(env());
    const json listed = harness.call("list_jobs");
    ASSERT_EQ(listed["ok"].size(), 1u) << listed;
    EXPECT_EQ(listed["ok"][0]["status"], "pending");
    EXPECT_FALSE(listed["ok"][0].contains("token"));
    EXPECT_EQ(harness.finish(), 0);
    EXPECT_NE(
        log_text().find(
            "[error] [QUEUE] persist KO après migration/strip tokens au boot: io error: Is a directory (os error 21)\n"),
        std::string::npos)
        << log_text();
}

// The golden jobs through the real dispatcher and the harness's serving loop,
// in this process: the start-up of the harness program would drop them (their
// audio files are not on this computer). The reply line is compared byte for
// byte: it must be the golden file's jobs array in its compact form (what the
// page receives), and that reply, read back with its order and written the
// way the queue file writes its jobs, must be the golden file itself.
TEST(QueueGoldenReplyTest, ListJobsRepliesTheGoldenJobsByteForByte) {
    QueueStore store;
    store.jobs = golden_jobs();
    auto queue = std::make_shared<QueueHandle>(std::move(store));
    commands::WorkerPool pool(1);
    commands::CommandDispatcher dispatcher(pool);
    commands::register_queue_commands(dispatcher, queue);

    testing::OutputFile output;
    harness::LineWriter out(output.fd());
    // The stream ends after this one line, which lets serve() return.
    std::istringstream in("{\"cmd\": \"list_jobs\", \"id\": 1}\n");
    harness::serve(in, out, dispatcher);
    // The command may still be running on the pool when serve() returns, so the output is complete
    // only after this wait.
    pool.wait_idle();

    const std::string golden = read_file(kGolden / "queue_jobs.json");
    const std::string line = output.text();
    // OrderedJson keeps the keys in the order of the file; a sorting JSON type could change the
    // bytes. dump() without an argument writes no whitespace, and the request's id follows the
    // result.
    EXPECT_EQ(line, "{\"ok\":" + app::OrderedJson::parse(golden)["jobs"].dump() + ",\"id\":1}\n");
    app::OrderedJson file_form = app::OrderedJson::object();
    file_form["jobs"] = app::OrderedJson::parse(line)["ok"];
    // An indent of 2 is the queue file's layout. The comparison covers the whole text, so the
    // golden file must have no newline at its end.
    EXPECT_EQ(file_form.dump(2), golden);
}

}  // namespace
}  // namespace vantrel::queue
