/*
 * Runs the queue store against real files in a scratch folder and compares three things: the jobs
 * in memory, the jobs parsed back from disk and the audio files that remain. A typical test writes
 * a queue file by hand or starts from an empty store, makes one call, then checks all three.
 * Loading takes the current time as an argument, so ages and backup names are fixed by the test.
 * The warning left by an unreadable queue file is shared by the whole process, so the fixture
 * clears it before and after each test. The last test checks the audio folder rule without a
 * store.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "queue/job_audio.h"
#include "queue/queue_file.h"
#include "queue/queue_load_warning.h"
#include "queue/queue_store.h"
#include "queue_test_jobs.h"
#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::queue {
namespace {

namespace fs = std::filesystem;
using namespace test;
using testing::read_file;
using testing::write_file;

// Google Test builds a new fixture for each test, so every test starts with its own scratch
// folder. Only the pending load warning outlives a fixture, which is why both SetUp and TearDown
// take it and drop it.
class QueueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates the data folder too, as the parent of the audio folder, but no queue file. A
        // queue.json found later was therefore written by the test or by the store.
        fs::create_directories(audio_dir());
        (void)take_queue_load_warning();
    }
    void TearDown() override { (void)take_queue_load_warning(); }

    // Sits one level below the scratch root, which leaves room beside it for files that lie
    // outside the audio folder.
    fs::path data_dir() const { return root_ / "data"; }
    fs::path audio_dir() const { return data_dir() / "audio"; }
    fs::path queue_path() const { return data_dir() / "queue.json"; }
    // Writes `size` bytes of 'a', not real sound, and returns the path as a string ready to go
    // into a job. Calling it again with the same name recreates a file that an earlier step
    // deleted.
    std::string audio(const std::string& name, std::size_t size = 10) const {
        write_file(audio_dir() / name, std::string(size, 'a'));
        return (audio_dir() / name).string();
    }
    // Joins raw JSON texts without going through the store's own writer, so a test can put members
    // on disk that a save would not write, such as a token or 11 retries.
    void write_queue(const std::vector<std::string>& jobs) const {
        std::string text = "{\"jobs\": [";
        for (std::size_t i = 0; i < jobs.size(); ++i) text += (i ? ", " : "") + jobs[i];
        write_file(queue_path(), text + "]}");
    }
    // The default time is one day after march_5(), so a failed job stamped march_5() is far from
    // the 30-day limit and is not purged by accident. If the load fails, the test is marked failed
    // and goes on with an empty store.
    QueueStore load(app::UtcTime now = march_5() + days{1}) const {
        auto store = QueueStore::load(queue_path(), audio_dir(), now);
        EXPECT_TRUE(store) << store.error().text();
        return store.value_or(QueueStore{});
    }
    // Parses the file directly instead of calling load(), which could repair or purge jobs and so
    // hide what was really saved.
    std::vector<QueueJob> jobs_on_disk() const {
        auto jobs = parse_queue_file(read_file(queue_path()));
        EXPECT_TRUE(jobs) << jobs.error();
        return jobs.value_or(std::vector<QueueJob>{});
    }
    // Sets the paths without reading or creating anything. A test can then tell whether an
    // operation saved by looking for queue.json.
    QueueStore empty_store() const {
        QueueStore store;
        store.path = queue_path();
        store.audio_dir = audio_dir();
        return store;
    }

    testing::ScratchFolder root_;
};

TEST_F(QueueStoreTest, AMissingFileIsAnEmptyQueueAndTheFirstSaveMakesTheFolder) {
    const fs::path deep = root_ / "new/folder/queue.json";
    auto store = QueueStore::load(deep, audio_dir());
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->jobs.empty());
    // Loading must not create folders; that is left to the first save.
    EXPECT_FALSE(fs::exists(root_ / "new"));

    ASSERT_TRUE(store->persist());
    EXPECT_EQ(read_file(deep), read_file(kGolden / "queue_empty.json"));
    EXPECT_EQ(testing::permission_bits(deep), 0600);
    EXPECT_EQ(testing::permission_bits(root_ / "new/folder"), 0700);
    // The lock file stays behind after a save and is empty. The temporary file does not stay,
    // since it is renamed over the queue file.
    EXPECT_TRUE(fs::exists(root_ / "new/folder/queue.json.lock"));
    EXPECT_EQ(fs::file_size(root_ / "new/folder/queue.json.lock"), 0u);
    EXPECT_FALSE(fs::exists(root_ / "new/folder/queue.json.tmp"));
    // A temporary file left by a crash is rewritten, and gone after the rename.
    write_file(root_ / "new/folder/queue.json.tmp", std::string(10000, 'x'));
    // The leftover is longer than the text of these two jobs, so a save that failed to truncate it
    // would leave x's at the end and differ from the golden file.
    store->jobs = golden_jobs();
    ASSERT_TRUE(store->persist());
    EXPECT_EQ(read_file(deep), read_file(kGolden / "queue_jobs.json"));
    EXPECT_FALSE(fs::exists(root_ / "new/folder/queue.json.tmp"));
}

// Each case becomes one job in a single queue file, so one load has to apply every repair at once
// and keep the jobs in order.
TEST_F(QueueStoreTest, LoadRepairsTokensInterruptedUploadsAndJobsPastTheAttemptLimit) {
    struct Case {
        std::string status;
        std::string extra;  // members added to the job
        JobStatus status_after;
        std::uint32_t retries_after;
        std::optional<std::string> error_after;
    };
    // Above 10 retries a job becomes failed and its count drops to 10, whatever its status was:
    // "done" with 12 ends as failed with 10. Its error survives if it contains "Abandon" with a
    // capital A; a lower-case "abandon" or no error at all is replaced by the standard text.
    // Exactly 10 retries is still allowed, so that job stays pending with its error "e". An
    // interrupted upload returns to pending and keeps its 3 retries.
    const std::vector<Case> cases = {
        {"failed", "\"retries\": 11, \"last_error\": \"Abandon après 10 tentatives\"", JobStatus::Failed, 10,
         "Abandon après 10 tentatives"},
        {"failed", "\"retries\": 11, \"last_error\": \"x Abandon x\"", JobStatus::Failed, 10, "x Abandon x"},
        {"failed", "\"retries\": 11, \"last_error\": \"abandon\"", JobStatus::Failed, 10,
         "Abandon après 10 tentatives"},
        {"pending", "\"retries\": 11", JobStatus::Failed, 10, "Abandon après 10 tentatives"},
        {"done", "\"retries\": 12", JobStatus::Failed, 10, "Abandon après 10 tentatives"},
        {"pending", "\"retries\": 10, \"last_error\": \"e\"", JobStatus::Pending, 10, "e"},
        {"uploading", "\"retries\": 3", JobStatus::Pending, 3, std::nullopt},
        {"pending", "\"retries\": 0, \"token\": \"secret\"", JobStatus::Pending, 0, std::nullopt},
    };
    std::vector<std::string> jobs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = audio("a" + std::to_string(i) + ".wav");
        jobs.push_back("{\"id\": \"j" + std::to_string(i) + "\", \"file_path\": \"" + path + "\", \"status\": \"" +
                       cases[i].status + "\", \"updated_at\": \"2024-03-05T09:15:27Z\", " + cases[i].extra + "}");
    }
    write_queue(jobs);

    QueueStore store = load();
    // Read before any other save, so equality with the store shows that the load itself wrote the
    // repairs to disk.
    const std::vector<QueueJob> saved = jobs_on_disk();
    ASSERT_EQ(store.jobs.size(), cases.size());
    EXPECT_EQ(saved, store.jobs);
    EXPECT_EQ(read_file(queue_path()).find("token"), std::string::npos);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QueueJob& job = store.jobs[i];
        EXPECT_EQ(job.status, cases[i].status_after) << i;
        EXPECT_EQ(job.retries, cases[i].retries_after) << i;
        EXPECT_EQ(job.last_error, cases[i].error_after) << i;
        // A repair leaves the update time alone. The 30-day purge measures age from it, so
        // refreshing it would prolong the life of a failed job.
        EXPECT_EQ(job.updated_at, march_5()) << i;
        EXPECT_EQ(job.token, std::nullopt) << i;
    }
}

TEST_F(QueueStoreTest, AFileThatNeedsNoRepairIsNotRewritten) {
    const std::string path = audio("a.wav");
    // This text leaves out members that a save writes, such as last_error and result, so any
    // rewrite would change the bytes and be noticed.
    const std::string text = "{\"jobs\":[" + job_text("a", path, "pending") + "]}";
    write_file(queue_path(), text);
    QueueStore store = load();
    EXPECT_EQ(store.jobs.size(), 1u);
    EXPECT_EQ(read_file(queue_path()), text);
    // Without a repair not even the lock is taken, as taking it would have left its file behind.
    EXPECT_FALSE(fs::exists(queue_lock_path(queue_path())));
}

TEST_F(QueueStoreTest, FailedJobsOlderThanThirtyDaysArePurgedWithTheirAudioInsideTheAudioFolder) {
    const app::UtcTime now = march_5() + days{60};
    // Turns an age into a timestamp counted back from `now`, so each job below states how old it
    // is at load time.
    auto updated = [&](seconds age) { return "\"updated_at\": \"" + app::format_rfc3339(now - age) + "\""; };
    auto job = [&](const std::string& id, const std::string& path, const std::string& status, seconds age) {
        return "{\"id\": \"" + id + "\", \"file_path\": \"" + path + "\", \"status\": \"" + status +
               "\", \"retries\": 1, " + updated(age) + "}";
    };
    const fs::path outside = root_ / "elsewhere.wav";
    write_file(outside, "keep me");
    const std::string expired = audio("expired.wav");
    const std::string recent = audio("recent.wav");
    const std::string old_pending = audio("old-pending.wav");
    // The limit is strict: 30 days and one second is purged, exactly 30 days is kept. Only failed
    // jobs expire, so the pending one stays at 400 days. "edited" points outside the audio folder
    // and "gone" has no file; both jobs go, but neither leads to a deletion.
    write_queue({job("expired", expired, "failed", days{30} + seconds{1}), job("recent", recent, "failed", days{29}),
                 job("pending", old_pending, "pending", days{400}), job("edited", outside.string(), "failed", days{31}),
                 job("gone", (audio_dir() / "gone.wav").string(), "failed", days{31}),
                 job("boundary", audio("boundary.wav"), "failed", days{30})});

    ::testing::internal::CaptureStdout();
    QueueStore store = load(now);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    std::vector<std::string> ids;
    for (const auto& j : store.jobs) ids.push_back(j.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"recent", "pending", "boundary"}));
    EXPECT_EQ(jobs_on_disk(), store.jobs);
    EXPECT_FALSE(fs::exists(expired));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(old_pending));
    EXPECT_EQ(read_file(outside), "keep me");
    // Three jobs go ("expired", "edited", "gone") but only one file, since the other two had
    // nothing to delete inside the audio folder.
    EXPECT_NE(printed.find("[QUEUE] Purge TTL 3 job(s) failed (>30 j), 1 fichier(s) audio supprimé(s)\n"),
              std::string::npos)
        << printed;
}

TEST_F(QueueStoreTest, FailedJobsFromAnyYearArePurgedOnlyWhenReallyOlderThanThirtyDays) {
    // A 64-bit count of nanoseconds wraps past 2262-04-11: a job dated
    // 2262-04-12 used to read as a date of 1677 and be purged, audio and all.
    auto job = [](const std::string& id, const std::string& path, const std::string& status, const std::string& updated,
                  const std::string& extra = "") {
        return "{\"id\": \"" + id + "\", \"file_path\": \"" + path + "\", \"status\": \"" + status +
               "\", \"retries\": 1, \"updated_at\": \"" + updated + "\"" + (extra.empty() ? "" : ", " + extra) + "}";
    };
    // The first midnight after the wrap, so a date squeezed into 64-bit nanoseconds would come out
    // wrong here.
    const app::UtcTime future_update{sys_days{2262y / 4 / 12}};
    struct Case {
        const char* name;
        app::UtcTime now;
        std::vector<std::string> kept;
    };
    // A job dated in the future has a negative age and is kept. At exactly 30 days after its date
    // "future" still stays, and one nanosecond more removes it, so the comparison must not round
    // to seconds or days. "ancient-pending" shows that age alone does not purge a job.
    const std::vector<Case> cases = {
        {"today", app::utc_now(), {"future", "last-day", "ancient-pending"}},
        {"thirty days after the 2262 job", future_update + days{30}, {"future", "last-day", "ancient-pending"}},
        {"a nanosecond later", future_update + days{30} + nanoseconds{1}, {"last-day", "ancient-pending"}},
        {"the last instant of 9999",
         app::UtcTime{sys_days{10000y / 1 / 1}} - nanoseconds{1},
         {"last-day", "ancient-pending"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for every case, because the case before has deleted the audio of its purged
        // jobs.
        const std::map<std::string, std::string> audio_of = {
            {"future", audio("future.wav")},
            {"last-day", audio("last-day.wav")},
            {"ancient", audio("ancient.wav")},
            {"ancient-pending", audio("ancient-pending.wav")},
        };
        // Besides the update times, "future" carries a creation date in year 0 and a session date
        // with an offset, to check that far dates survive in the other fields as well.
        write_queue({job("future", audio_of.at("future"), "failed", "2262-04-12T00:00:00Z",
                         "\"created_at\": \"0000-01-01T00:00:00Z\", \"chunked_state\": {\"upload_session_id\": \"s\", "
                         "\"idempotency_key\": \"k\", \"created_at\": \"2262-04-12T08:00:00.123456789+01:00\"}"),
                     job("last-day", audio_of.at("last-day"), "failed", "9999-12-31T23:59:59.999999999Z"),
                     job("ancient", audio_of.at("ancient"), "failed", "1012-06-01T12:00:00Z"),
                     job("ancient-pending", audio_of.at("ancient-pending"), "pending", "1012-06-01T12:00:00Z")});

        ::testing::internal::CaptureStdout();
        QueueStore store = load(c.now);
        const std::string printed = ::testing::internal::GetCapturedStdout();

        std::vector<std::string> ids;
        for (const auto& j : store.jobs) ids.push_back(j.id);
        EXPECT_EQ(ids, c.kept);
        for (const auto& [id, path] : audio_of) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), id) != c.kept.end();
            // Job and audio share one fate: the file must exist exactly when its job was kept.
            EXPECT_EQ(fs::exists(path), kept) << id;
        }
        // Each purged job has its own file inside the audio folder, so both numbers in the message
        // are equal: 4 - 3 = 1 in the first two cases, 4 - 2 = 2 in the others.
        const std::size_t purged = 4 - c.kept.size();
        EXPECT_NE(printed.find(fmt::format(
                      "[QUEUE] Purge TTL {} job(s) failed (>30 j), {} fichier(s) audio supprimé(s)\n", purged, purged)),
                  std::string::npos)
            << printed;
        // The save after the purge writes the kept dates back unchanged.
        EXPECT_EQ(jobs_on_disk(), store.jobs);
        const std::string text = read_file(queue_path());
        EXPECT_NE(text.find("\"9999-12-31T23:59:59.999999999Z\""), std::string::npos);
        EXPECT_NE(text.find("\"1012-06-01T12:00:00Z\""), std::string::npos);
        // The order is kept, so "future" comes first whenever it survived. Its dates can be
        // checked only in those cases.
        if (ids.front() == "future") {
            EXPECT_EQ(store.jobs.front().updated_at, future_update);
            EXPECT_EQ(store.jobs.front().created_at, app::UtcTime{sys_days{0y / 1 / 1}});
            ASSERT_TRUE(store.jobs.front().chunked_state);
            // 08:00 at offset +01:00 is 07:00 UTC, hence the seven hours. The save below writes it
            // in UTC with all nine decimals.
            EXPECT_EQ(store.jobs.front().chunked_state->created_at, future_update + 7h + 123'456'789ns);
            EXPECT_NE(text.find("\"2262-04-12T00:00:00Z\""), std::string::npos);
            EXPECT_NE(text.find("\"2262-04-12T07:00:00.123456789Z\""), std::string::npos);
            EXPECT_NE(text.find("\"0000-01-01T00:00:00Z\""), std::string::npos);
        }
    }
}

// Fixes the time zone for tests that expect a backup name with a timestamp. In UTC, march_5()
// reads as 20240305_091527.
class TimeZone {
public:
    // env_ is initialised before the body runs, so tzset() already sees the new TZ value.
    explicit TimeZone(const char* zone) : env_("TZ", zone) { ::tzset(); }
    ~TimeZone() { ::tzset(); }

private:
    testing::ScopedEnv env_;
};

// Covers three kinds of unreadable content. In each the load still succeeds with an empty store,
// the original stays in place, a private copy appears beside it and one warning is left for the
// caller.
TEST_F(QueueStoreTest, AnUnreadableFileIsBackedUpByteForByteAndLeavesAWarning) {
    TimeZone zone("UTC");
    struct Case {
        const char* name;
        std::string text;
        const char* problem;  // in the warning's message
    };
    // Columns count bytes from 1. In the first text the bracket is at 10 and the space at 11, so
    // the bad "o" is at 12. In the second the stray byte follows "caf" at 20 to 22, so it is at
    // 23.
    const Case cases[] = {
        {"not JSON", "{\"jobs\": [ oops", "parse error at line 1, column 12"},
        {"not UTF-8", "{\"jobs\": [], \"x\": \"caf\xE9\"}", "invalid UTF-8 at line 1, column 23"},
        {"wrong schema", "{\"jobs\": [{\"id\": 1}]}",
         "invalid type: integer `1`, expected a string at line 1, column 18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the backup of the previous case. It would hold the same name, and the new copy
        // would then get a numbered one.
        fs::remove_all(data_dir());
        fs::create_directories(audio_dir());
        write_file(queue_path(), c.text);
        const fs::path backup = data_dir() / "queue.json.20240305_091527.bak";

        ::testing::internal::CaptureStderr();
        QueueStore store = load(march_5());
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(store.jobs.empty());
        // The load does not touch the original. It is replaced only by the next save, checked at
        // the end of the loop.
        EXPECT_EQ(read_file(queue_path()), c.text);
        EXPECT_EQ(read_file(backup), c.text);
        EXPECT_EQ(testing::permission_bits(backup), 0600);
        EXPECT_NE(printed.find("[QUEUE] ❌ Parse failed (schema mismatch ?) : "), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.problem), std::string::npos) << printed;
        EXPECT_NE(printed.find("[QUEUE] 📦 Backup créé : " + backup.string() + " (" + std::to_string(c.text.size()) +
                               " bytes). Le store actif redémarre vide ; le .bak peut être inspecté pour récupération "
                               "manuelle si nécessaire.\n"),
                  std::string::npos)
            << printed;

        auto warning = take_queue_load_warning();
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->backup_path, backup.string());
        EXPECT_TRUE(warning->message.starts_with("La file d'attente locale n'a pas pu être lue ("));
        EXPECT_TRUE(warning->message.ends_with("). Une copie de secours a été créée."));
        EXPECT_NE(warning->message.find(c.problem), std::string::npos) << warning->message;
        // Taking the warning clears it, so it is reported once.
        EXPECT_FALSE(take_queue_load_warning());

        // The next save replaces the unreadable file.
        ASSERT_TRUE(store.enqueue(audio("a.wav"), std::nullopt, std::nullopt));
        EXPECT_EQ(jobs_on_disk().size(), 1u);
        EXPECT_EQ(read_file(backup), c.text);
    }
}

// Three loads at the same instant want the same backup name. The later ones add -2 and -3 before
// the extension instead of overwriting.
TEST_F(QueueStoreTest, ABackupNeverReplacesAnOlderOne) {
    TimeZone zone("UTC");
    write_file(queue_path(), "first");
    (void)load(march_5());
    write_file(queue_path(), "second");
    (void)load(march_5());
    write_file(queue_path(), "third");
    (void)load(march_5());
    EXPECT_EQ(read_file(data_dir() / "queue.json.20240305_091527.bak"), "first");
    EXPECT_EQ(read_file(data_dir() / "queue.json.20240305_091527-2.bak"), "second");
    EXPECT_EQ(read_file(data_dir() / "queue.json.20240305_091527-3.bak"), "third");
    // No warning was taken between the loads, and the one that remains describes the latest
    // backup.
    auto warning = take_queue_load_warning();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->backup_path, (data_dir() / "queue.json.20240305_091527-3.bak").string());
}

TEST_F(QueueStoreTest, AFailedBackupLeavesNoWarning) {
    TimeZone zone("UTC");
    // Every name the backup could take is taken.
    write_file(data_dir() / "queue.json.20240305_091527.bak", "older");
    // With the plain name above, this fills -2 to -1000, which is 1000 names in all. The store
    // gives up there instead of searching without end.
    for (int i = 2; i <= 1000; ++i)
        write_file(data_dir() / ("queue.json.20240305_091527-" + std::to_string(i) + ".bak"), "older");
    write_file(queue_path(), "broken");
    ::testing::internal::CaptureStderr();
    auto store = QueueStore::load(queue_path(), audio_dir(), march_5());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // A failed backup does not fail the load. The unreadable file is left as it was, so its
    // content is still there until the next save.
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->jobs.empty());
    EXPECT_NE(
        printed.find("[QUEUE] ⚠️ Backup queue.json échoué : no free backup name — le fichier original reste à "
                     "côté du nouveau store vide, intact."),
        std::string::npos)
        << printed;
    // The warning promises that a copy exists, so none may be left when the copy failed.
    EXPECT_FALSE(take_queue_load_warning());
    EXPECT_EQ(read_file(queue_path()), "broken");
    EXPECT_EQ(read_file(data_dir() / "queue.json.20240305_091527-1000.bak"), "older");
}

TEST_F(QueueStoreTest, WithNoRoomForACopyTheUnreadableFileItselfBecomesTheBackup) {
    TimeZone zone("UTC");
    // At over 64 KiB the text is far above the 1 KiB limit set for the child, so a full copy
    // cannot succeed.
    const std::string broken = "{\"jobs\": [" + std::string(64 * 1024, 'x');
    write_file(queue_path(), broken);
    const fs::path backup = data_dir() / "queue.json.20240305_091527.bak";
    // Files may not grow beyond 1 KiB in the child: the copy cannot be written.
    const int outcome = testing::run_in_child(
        [&] {
            // Test assertions made in a child process would not reach the parent, so the result
            // travels as a number: 1 for a failed or non-empty load, 2 for a missing or wrong
            // warning, 0 for success. The warning must be checked here too, as it lives in the
            // child's memory.
            auto store = QueueStore::load(queue_path(), audio_dir(), march_5());
            if (!store || !store->jobs.empty()) return 1;
            auto warning = take_queue_load_warning();
            if (!warning || warning->backup_path != backup.string()) return 2;
            return 0;
        },
        1024);
    EXPECT_EQ(outcome, 0);
    EXPECT_FALSE(fs::exists(queue_path())) << "the next save makes a new file";
    EXPECT_EQ(read_file(backup), broken);
}

// Failing to read is treated differently from unreadable content or a missing file. The load
// returns an error, since starting empty could later overwrite a queue that still exists.
TEST_F(QueueStoreTest, AFileThatCannotBeReadFailsTheLoad) {
    fs::create_directories(queue_path());
    auto store = QueueStore::load(queue_path(), audio_dir());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(), "io error: Is a directory (os error 21)");

    fs::remove_all(data_dir());
    // Now a parent of the path is a regular file. That is error 20 rather than "no such file", so
    // it must not pass for an empty queue.
    write_file(root_ / "data", "a file in place of the folder");
    auto blocked = QueueStore::load(queue_path(), audio_dir());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(), "io error: Not a directory (os error 20)");
}

TEST_F(QueueStoreTest, EnqueueAppendsAPendingJobAndSavesTheWholeList) {
    QueueStore store = empty_store();
    auto first = store.enqueue(audio("a.wav"), std::nullopt, std::nullopt, march_5());
    ASSERT_TRUE(first);
    auto second = store.enqueue(audio("b.wav"), "Titre", 61, march_5());
    ASSERT_TRUE(second);
    // The returned job is equal to the one stored, including its generated id, so a caller can use
    // it without searching the list.
    EXPECT_EQ(store.jobs, (std::vector<QueueJob>{*first, *second}));
    EXPECT_EQ(jobs_on_disk(), store.jobs);
    EXPECT_EQ(read_file(queue_path()).find("token"), std::string::npos);
    auto on_disk = nlohmann::json::parse(read_file(queue_path()));
    const auto& job = on_disk["jobs"][0];
    EXPECT_EQ(job["status"], "pending");
    EXPECT_EQ(job["retries"], 0);
    EXPECT_TRUE(job["last_error"].is_null() && job["result"].is_null());
    EXPECT_EQ(job["auto_recovered"], false);
    // Absent title and duration are left out of the file, while an absent error or result is
    // written as null.
    EXPECT_FALSE(job.contains("title") || job.contains("duration_secs"));
    EXPECT_EQ(on_disk["jobs"][1]["title"], "Titre");
    EXPECT_EQ(on_disk["jobs"][1]["duration_secs"], 61);
    // The pointer refers to the element inside store.jobs, not to a copy, so adding or removing
    // jobs can invalidate it.
    EXPECT_EQ(store.find_job(second->id), &store.jobs[1]);
    EXPECT_EQ(store.find_job("nope"), nullptr);
}

TEST_F(QueueStoreTest, RemoveJobDeletesOnlyAudioInsideTheAudioFolder) {
    QueueStore store = empty_store();
    const fs::path outside = root_ / "precious.wav";
    write_file(outside, "mine");
    const std::string inside = audio("a.wav");
    auto a = store.enqueue(inside, std::nullopt, std::nullopt);
    // A job may point outside the audio folder or, like the next one, at a file that does not
    // exist. The folder rule applies when audio is deleted, not when a job is added.
    auto b = store.enqueue(outside, std::nullopt, std::nullopt);
    auto c = store.enqueue(audio_dir() / "never-there.wav", std::nullopt, std::nullopt);
    ASSERT_TRUE(a && b && c);

    auto none = store.remove_job("unknown");
    ASSERT_TRUE(none);
    // The result has two layers: the outer one says whether the call succeeded, the inner one
    // holds the removed job. An unknown id is a success with nothing inside.
    EXPECT_FALSE(*none);

    auto removed = store.remove_job(a->id);
    ASSERT_TRUE(removed && *removed);
    EXPECT_EQ((*removed)->id, a->id);
    EXPECT_FALSE(fs::exists(inside));

    ASSERT_TRUE(store.remove_job(b->id));
    // The job leaves the queue, but its file stays because it lies outside the audio folder.
    EXPECT_EQ(read_file(outside), "mine");

    // A job whose file is already gone is still removed and saved.
    auto gone = store.remove_job(c->id);
    ASSERT_TRUE(gone && *gone);
    EXPECT_TRUE(store.jobs.empty());
    EXPECT_TRUE(jobs_on_disk().empty());
}

TEST_F(QueueStoreTest, RemovingAnUnknownJobDoesNotSave) {
    QueueStore store = empty_store();
    auto none = store.remove_job("unknown");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // The store began without a file, so its absence shows that nothing was written.
    EXPECT_FALSE(fs::exists(queue_path()));
}

TEST_F(QueueStoreTest, TheStorageSummaryCountsStatusesAndTheFilesOfFailedJobs) {
    QueueStore store = empty_store();
    auto add = [&](JobStatus status, const std::string& path) {
        QueueJob job = QueueJob::create(path, std::nullopt, std::nullopt);
        job.status = status;
        store.jobs.push_back(job);
    };
    add(JobStatus::Pending, audio("p.wav"));
    add(JobStatus::Uploading, audio("u.wav"));
    add(JobStatus::Failed, audio("f.wav", 1000));
    add(JobStatus::Failed, (audio_dir() / "missing.wav").string());
    add(JobStatus::Done, audio("d.wav", 5000));
    // Pending and uploading count together as 2. Both failed jobs count, but the missing file adds
    // no bytes, so the sum is 1000; the 5000 bytes of the done job are left out. The 30 is the age
    // limit in days.
    EXPECT_EQ(store.storage_summary(), (QueueStorageSummary{2, 2, 1000, 30}));
    // nlohmann::json sorts keys by name, whereas the ordered variant below keeps the order in
    // which they were inserted.
    EXPECT_EQ(nlohmann::json(store.storage_summary()).dump(),
              R"({"failed_bytes":1000,"failed_count":2,"failed_ttl_days":30,"pending_count":2})");
    EXPECT_EQ(app::OrderedJson(store.storage_summary()).dump(),
              R"({"pending_count":2,"failed_count":2,"failed_bytes":1000,"failed_ttl_days":30})");
    EXPECT_FALSE(fs::exists(queue_path()));
}

TEST_F(QueueStoreTest, PurgeDoneJobsTakesTheirAudioKeepsTheOthersInOrderAndAlwaysSaves) {
    QueueStore store = empty_store();
    // Saves even with nothing to purge, unlike remove_job() with an unknown id.
    ASSERT_TRUE(store.purge_done_jobs());
    EXPECT_EQ(read_file(queue_path()), read_file(kGolden / "queue_empty.json"));

    const std::string done_audio = audio("done.wav");
    // Both done jobs share one audio file, so the second deletion finds it already gone and the
    // purge must still succeed.
    for (auto status : {JobStatus::Done, JobStatus::Pending, JobStatus::Done, JobStatus::Failed}) {
        QueueJob job = QueueJob::create(status == JobStatus::Done ? done_audio : audio("x.wav"), std::nullopt,
                                        std::nullopt);
        job.status = status;
        store.jobs.push_back(job);
    }
    ASSERT_TRUE(store.purge_done_jobs());
    ASSERT_EQ(store.jobs.size(), 2u);
    EXPECT_EQ(store.jobs[0].status, JobStatus::Pending);
    EXPECT_EQ(store.jobs[1].status, JobStatus::Failed);
    EXPECT_EQ(jobs_on_disk(), store.jobs);
    EXPECT_FALSE(fs::exists(done_audio));
}

TEST_F(QueueStoreTest, PurgeMissingFilesDropsJobsOfEveryStatusWhoseAudioIsGone) {
    QueueStore store = empty_store();
    // With nothing missing there is no save, so no queue file appears.
    EXPECT_EQ(store.purge_missing_files(), 0u);
    EXPECT_FALSE(fs::exists(queue_path()));
    for (auto status : {JobStatus::Done, JobStatus::Pending, JobStatus::Failed}) {
        QueueJob gone = QueueJob::create(audio_dir() / "gone.wav", std::nullopt, std::nullopt);
        gone.status = status;
        store.jobs.push_back(gone);
    }
    store.jobs.push_back(QueueJob::create(audio("here.wav"), std::nullopt, std::nullopt));
    ::testing::internal::CaptureStdout();
    auto removed = store.purge_missing_files();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(removed, 3u);
    EXPECT_EQ(printed, "[QUEUE] Purge de 3 job(s) invalide(s) (fichier manquant)\n");
    ASSERT_EQ(store.jobs.size(), 1u);
    EXPECT_EQ(jobs_on_disk(), store.jobs);
}

TEST_F(QueueStoreTest, SavesFromSeveralThreadsTakeTurnsAndTheFileAlwaysReads) {
    QueueStore one = empty_store();
    QueueStore two = empty_store();
    one.jobs = golden_jobs();
    // Forty jobs against the two golden ones: the texts differ greatly in length, so a mixture of
    // both saves would not parse or would match neither list.
    for (int i = 0; i < 40; ++i) two.jobs.push_back(QueueJob::create(audio("t.wav"), "t", i));
    // The file has to exist before the reader starts, or its first reads could count as bad.
    ASSERT_TRUE(one.persist());

    std::atomic<bool> writing = true;
    std::atomic<int> bad_reads = 0;
    std::jthread reader([&] {
        while (writing) {
            auto jobs = parse_queue_file(read_file(queue_path()));
            // Every read must give one complete list or the other. This relies on the rename
            // putting the new file in place in one step, since the reader takes no lock.
            if (!jobs || (*jobs != one.jobs && *jobs != two.jobs)) ++bad_reads;
        }
    });
    {
        std::jthread a([&] {
            for (int i = 0; i < 50; ++i) EXPECT_TRUE(one.persist());
        });
        std::jthread b([&] {
            for (int i = 0; i < 50; ++i) EXPECT_TRUE(two.persist());
        });
    }
    // Reached only after both writers are joined at the end of their block, so the reader overlaps
    // with all their saves. It is then joined before its count is read.
    writing = false;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
}

TEST_F(QueueStoreTest, ASaveWaitsForTheLockFileHeldElsewhere) {
    QueueStore store = empty_store();
    std::atomic<bool> saved = false;
    // Declared outside the block so that the lock is released before the thread is joined. Joining
    // while the lock is held would wait forever, as the thread is itself waiting for that lock.
    std::optional<std::jthread> saver;
    {
        auto held = QueueFileLock::acquire(queue_path());
        ASSERT_TRUE(held);
        saver.emplace([&] {
            EXPECT_TRUE(store.persist());
            saved = true;
        });
        // Gives a save that ignored the lock time to finish and be caught. A slow thread start
        // cannot make the checks below fail.
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_FALSE(saved);
        EXPECT_FALSE(fs::exists(queue_path()));
    }
    // Destroying the jthread joins it, so the save has finished before the flag is checked.
    saver.reset();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(fs::exists(queue_path()));
}

TEST(JobAudioTest, OnlyFilesInsideTheAudioFolderCount) {
    testing::ScratchFolder root;
    fs::create_directories(root / "data/audio/chunks");
    fs::create_directories(root / "data/other");
    // A second route to the same folder, so that paths have to be resolved before they are
    // compared.
    fs::create_directory_symlink(root / "data", root / "link");
    struct Case {
        fs::path file;
        bool inside;
    };
    // The files themselves need not exist, but their folder must, hence the false for
    // "missing-folder". Comparing text alone would wrongly accept "audio/../other" and "audio-x"
    // and reject the route through the link. The folder itself, with or without a trailing slash,
    // is not inside itself.
    const Case cases[] = {
        {root / "data/audio/a.wav", true},
        {root / "data/audio/chunks/c.wav", true},
        {root / "link/audio/a.wav", true},
        {root / "data/other/a.wav", false},
        {root / "data/audio/../other/a.wav", false},
        {root / "data/audio", false},
        {root / "data/audio/", false},
        {root / "data/audio/..", false},
        {root / "data/audio-x/a.wav", false},
        {root / "data/audio/missing-folder/a.wav", false},
        {"/etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lies_inside_folder(root / "data/audio", c.file), c.inside) << c.file;
    EXPECT_FALSE(lies_inside_folder(root / "nope", root / "nope/a.wav"));

    // A link inside the folder is removed, not what it points to.
    write_file(root / "data/other/target.wav", "kept");
    fs::create_symlink(root / "data/other/target.wav", root / "data/audio/link.wav");
    EXPECT_TRUE(delete_job_audio(root / "data/audio", (root / "data/audio/link.wav").string()));
    // symlink_status looks at the link itself. Following it would also report nothing if the
    // target had been deleted and the link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "data/audio/link.wav")));
    EXPECT_EQ(read_file(root / "data/other/target.wav"), "kept");
    EXPECT_FALSE(delete_job_audio(root / "data/audio", (root / "data/other/target.wav").string()));
    EXPECT_TRUE(fs::exists(root / "data/other/target.wav"));
}

}  // namespace
}  // namespace vantrel::queue
