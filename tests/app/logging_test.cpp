/*
 * Checks the format of a log line and the life of a DailyLog: start picks the day's file under
 * logs, purges old files and turns logging on, and write_line then appends to that file. Lines
 * written before start, or after a start that failed, are dropped without an error. Most tests
 * pass a fixed local time to start so that the file name is known, then read the file back. The
 * last tests cover writers on several threads and a file that may not grow.
 */
#include "app/logging.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/scratch_folder.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using testing::read_file;
using testing::ScratchFolder;

// A local time, whatever the time zone of the machine.
system_clock::time_point local(int year, int month, int day, int hour, int minute, int second, int millis = 0) {
    // tm counts years from 1900 and months from 0. With tm_isdst at -1, mktime works out by itself
    // whether summer time applies. It deals in whole seconds, so the milliseconds are added to its
    // result.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(millis);
}

// Group 1 is the level and group 2 the message. The dot does not match a line feed, so this fits a
// single line without its ending.
const std::regex kLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[([^\]]*)\] (.*))");

// A final line feed does not produce an extra empty entry, so the size of the result is the number
// of lines written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(LogLineTest, LocalTimeToTheMillisecondThenTheLevelInBrackets) {
    // 42 milliseconds are padded to .042. An empty message still leaves the space after the
    // bracket, and a line feed inside a message is written as it is, so one entry can span two
    // lines.
    EXPECT_EQ(format_log_line("ERROR", "mot", local(2025, 3, 7, 9, 5, 3, 42)), "2025-03-07 09:05:03.042 [ERROR] mot\n");
    EXPECT_EQ(format_log_line("PANIC", "", local(2024, 12, 31, 23, 59, 59, 999)), "2024-12-31 23:59:59.999 [PANIC] \n");
    EXPECT_EQ(format_log_line("warn", "deux\nlignes é 🎙️", local(2025, 1, 1, 0, 0, 0)),
              "2025-01-01 00:00:00.000 [warn] deux\nlignes é 🎙️\n");
}

TEST(DailyLogTest, AppendsToTheDaysPrivateFile) {
    ScratchFolder data;
    fs::create_directories(data / "logs");
    const auto file = data / "logs/vantrel-2025-03-07.log";
    // The file exists beforehand with a line in it and mode 0644, so the test sees both that start
    // does not truncate it and that it narrows the mode to 0600.
    testing::write_file(file, "earlier line\n");
    ::chmod(file.c_str(), 0644);

    DailyLog log;
    log.write_line("warn", "before start");  // dropped
    EXPECT_FALSE(log.logs_dir());
    // The time given here chooses the file. The line written below lands in it although the real
    // clock shows another day.
    log.start(data.path(), local(2025, 3, 7, 23, 59, 0));
    EXPECT_EQ(log.logs_dir(), data / "logs");
    log.write_line("ERROR", "mot");

    auto lines = lines_of(read_file(file));
    ASSERT_EQ(lines.size(), 2u) << read_file(file);
    EXPECT_EQ(lines[0], "earlier line");
    std::smatch parts;
    // The line is stamped when it is written and no time can be passed in, so the check covers the
    // shape of the stamp and not its value.
    ASSERT_TRUE(std::regex_match(lines[1], parts, kLine)) << lines[1];
    EXPECT_EQ(parts[1], "ERROR");
    EXPECT_EQ(parts[2], "mot");
    EXPECT_EQ(testing::permission_bits(file), 0600);
}

TEST(DailyLogTest, AFolderOrFileInTheWayLeavesLoggingOff) {
    struct Case {
        const char* name;
        fs::path folder_in_the_way;  // made a folder (empty: none)
        fs::path file_in_the_way;    // made a file (empty: none)
        std::string expected_stderr;
    };
    ScratchFolder data;
    const auto day_file = data / "two/logs/vantrel-2025-03-07.log";
    // The first case blocks the creation of the logs folder, the second the opening of the day's
    // file. Each failure is reported once on stderr, with the step and the system's reason.
    const Case cases[] = {
        {"logs is a file", {}, "one/logs", "[LOGGING] init: mkdir logs/ failed: File exists (os error 17)\n"},
        {"the day's file is a folder",
         day_file,
         {},
         "[LOGGING] init: open " + day_file.string() + " failed: Is a directory (os error 21)\n"},
    };
    // Paired with the cases by index, so both lists must keep the same order.
    const fs::path data_dirs[] = {data / "one", data / "two"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::create_directories(data_dirs[i]);
        // folder_in_the_way already holds a full path, while file_in_the_way is relative to the
        // scratch folder.
        if (!c.folder_in_the_way.empty()) fs::create_directories(c.folder_in_the_way);
        if (!c.file_in_the_way.empty()) testing::write_file(data / c.file_in_the_way, "");

        DailyLog log;
        ::testing::internal::CaptureStderr();
        log.start(data_dirs[i], local(2025, 3, 7, 12, 0, 0));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected_stderr);
        EXPECT_FALSE(log.logs_dir());
        log.write_line("ERROR", "nowhere to go");  // must not throw or crash
    }
}

TEST(DailyLogTest, StartPurgesFilesOlderThanThirtyDaysButNoFolders) {
    ScratchFolder data;
    const auto logs = data / "logs";
    fs::create_directories(logs / "archive");
    const auto now = system_clock::now();
    const auto days_ago = [&](int days) { return now - std::chrono::hours(24 * days); };
    struct Entry {
        const char* name;
        system_clock::time_point written;
        bool stays;
    };
    // Age comes from the modification time, not from the date in the name: the 2020-02-01 file is
    // 29 days old and stays. The extension does not matter either, as notes.txt goes, and a folder
    // stays however old it is.
    const Entry entries[] = {
        {"vantrel-2020-01-01.log", days_ago(31), false},
        {"notes.txt", days_ago(31), false},
        {"vantrel-2020-02-01.log", days_ago(29), true},
        {"fresh.log", now, true},
        {"archive", days_ago(400), true},
    };
    // Written before the loop, because adding an entry updates the folder's modification time and
    // would undo the 400 days set there.
    testing::write_file(logs / "archive/inside.log", "");
    for (const auto& entry : entries) {
        // The archive folder is already there, so it just gets its times changed.
        if (!fs::exists(logs / entry.name)) testing::write_file(logs / entry.name, "x\n");
        auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(entry.written.time_since_epoch());
        timespec times[2];
        // The first element is the access time and the second the modification time; both get the
        // same value.
        times[0].tv_sec = times[1].tv_sec = since_epoch.count() / 1'000'000'000;
        times[0].tv_nsec = times[1].tv_nsec = since_epoch.count() % 1'000'000'000;
        ASSERT_EQ(::utimensat(AT_FDCWD, (logs / entry.name).c_str(), times, 0), 0);
    }

    DailyLog log;
    log.start(data.path());
    for (const auto& entry : entries) EXPECT_EQ(fs::exists(logs / entry.name), entry.stays) << entry.name;
    EXPECT_TRUE(fs::exists(logs / "archive/inside.log"));
    EXPECT_EQ(std::distance(fs::directory_iterator(logs), fs::directory_iterator()), 4);  // + today's file
}

TEST(DailyLogTest, ConcurrentWritersNeverInterleaveALine) {
    ScratchFolder data;
    DailyLog log;
    log.start(data.path(), local(2025, 3, 7, 12, 0, 0));
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 200;
    // Lines of about 3,000 bytes make it likely that a line written in pieces would be caught with
    // another thread's text inside.
    const std::string padding(3000, '.');
    {
        // The jthreads join when the block ends, so the file is complete before it is read.
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < kLinesEach; ++i) log.write_line("warn", fmt::format("{}-{}{}", t, i, padding));
            });
    }
    auto lines = lines_of(read_file(data / "logs/vantrel-2025-03-07.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
    std::set<std::string> seen;
    for (const auto& line : lines) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, kLine)) << line.substr(0, 80);
        std::string message = parts[2];
        // Without its padding, a message is the thread and line number, such as "3-17". 1,600
        // lines with 1,600 different numbers mean that none was lost, doubled or mixed.
        ASSERT_TRUE(message.ends_with(padding) && message.size() > padding.size()) << line.substr(0, 80);
        seen.insert(message.substr(0, message.size() - padding.size()));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLinesEach));
}

// Lowers the hard limit together with the soft one, which an ordinary process cannot undo. Call it
// in a child process, never in the test runner itself.
void limit_file_size(rlim_t bytes) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(DailyLogTest, AFileSizeLimitMakesWritesFailWithoutEndingTheProcess) {
    // EXPECT_EXIT runs its block in a child process, which keeps the limit away from the other
    // tests. The 100 lines come to more than 20,000 bytes, far past 4,096. A write past the limit
    // raises SIGXFSZ, which ends a process by default, so exit code 0 shows that the signal did no
    // harm and that the file stayed within the limit.
    ScratchFolder data;
    EXPECT_EXIT(
        {
            DailyLog log;
            log.start(data.path(), local(2025, 3, 7, 12, 0, 0));
            limit_file_size(4096);
            for (int i = 0; i < 100; ++i) log.write_line("warn", std::string(200, 'x'));
            std::exit(fs::file_size(data / "logs/vantrel-2025-03-07.log") <= 4096 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantrel::app
