// secure_get, secure_set and secure_delete through the real harness, against
// the real gnome-keyring of the private desktop session
// (tests/support/with-desktop-session), checked with another Secret Service
// client (secret-tool).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The status stays -1 when the shell could not be started or did not exit normally, so it cannot
// be mistaken for success.
struct Outcome {
    int status = -1;
    std::string out;
};

// Runs a shell command line of our own making (no user text in it).
Outcome run(const std::string& command) {
    Outcome result;
    // The redirection is added to the end of the text, so in a pipeline it silences only the last
    // command.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    // Read to the end before pclose, which closes the pipe and waits for the shell: output not yet
    // read would be lost.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Only the exact value 1 counts; an empty value or "true" is the same as unset.
bool fixtures_required() {
    const char* value = std::getenv("VANTREL_REQUIRE_FIXTURES");
    return value != nullptr && std::string(value) == "1";
}

// Only the private session's keyring is ever used: never a real one.
std::string missing_keyring() {
    if (std::getenv("VANTREL_TEST_DESKTOP_DIR") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        return "not inside tests/support/with-desktop-session";
    // This question goes to the bus itself and does not start the service. If dbus-send fails, its
    // output is empty and the keyring counts as missing.
    Outcome owner = run(
        "timeout 10 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets");
    if (owner.out.find("boolean true") == std::string::npos) return "no Secret Service on the private session bus";
    return {};
}

// A macro, because FAIL and GTEST_SKIP return from the function they stand in: inside a helper
// they would leave only the helper and the test would go on. FAIL returns first, so a run that
// requires the fixtures fails instead of skipping.
#define REQUIRE_KEYRING()                                                                                  \
    do {                                                                                                   \
        if (auto why = missing_keyring(); !why.empty()) {                                                  \
            if (fixtures_required()) {                                                                     \
                FAIL() << "VANTREL_REQUIRE_FIXTURES=1 but " << why;                                        \
            }                                                                                              \
            GTEST_SKIP() << why << ": run under tests/support/with-desktop-session for the keyring tests"; \
        }                                                                                                  \
    } while (false)

// Keys of their own per test and run: tests share the session's keyring.
std::string unique_key(const std::string& name) { return "vantrel-test-" + std::to_string(::getpid()) + "-" + name; }

// The key goes into the command between single quotes, so it must not contain one. The keys made
// by unique_key here hold only letters, digits and hyphens.
Outcome secret_tool_lookup(const std::string& key) {
    return run("timeout 10 secret-tool lookup service com.vantrel.desktop account '" + key + "'");
}

// An explicit address with no socket behind it replaces the inherited one, so the harness cannot
// reach the session's keyring by accident.
std::map<std::string, std::optional<std::string>> no_bus() {
    return {{"DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/vantrel-bus")}};
}

// Every file under `folder` that holds `needle`.
std::vector<fs::path> files_holding(const fs::path& folder, const std::string& needle) {
    std::vector<fs::path> found;
    // Folders and other special entries are skipped, and each file is searched as one whole
    // string.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && read_file(entry.path()).find(needle) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

TEST(SecureCommandsTest, RoundTripReplaceAndDeleteInTheRealKeyring) {
    REQUIRE_KEYRING();
    const std::string key = unique_key("token");
    // Both values contain "jeton", which the checks at the end search for in the output and the
    // files. A new value must keep that word or those checks no longer cover it.
    const std::string first = "jeton-1 é";
    const std::string second = "jeton-2 🎙️😀 𝄞";  // characters beyond the Basic Multilingual Plane
    HarnessProcess harness;

    EXPECT_EQ(harness.call("secure_get", {{"key", key}}), (json{{"ok", nullptr}})) << "a key never set is null";
    EXPECT_EQ(harness.call("secure_set", {{"key", key}, {"value", first}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(secret_tool_lookup(key).out, first) << "another Secret Service client sees the entry";
    EXPECT_EQ(harness.call("secure_set", {{"key", key}, {"value", second}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("secure_get", {{"key", key}}), (json{{"ok", second}}));
    EXPECT_EQ(secret_tool_lookup(key).out, second);
    // Without --all the search would stop at its first match and the count could never show a
    // duplicate.
    Outcome items = run("timeout 10 secret-tool search --all service com.vantrel.desktop account '" + key + "'");
    std::size_t count = 0;
    // Counts one "secret = " per entry found. Moving on by one character is enough to pass the
    // match just counted.
    for (std::size_t at = 0; (at = items.out.find("secret = ", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u) << "the second set replaced the entry: " << items.out;

    EXPECT_EQ(harness.call("secure_delete", {{"key", key}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("secure_get", {{"key", key}}), (json{{"ok", nullptr}}));
    EXPECT_NE(secret_tool_lookup(key).status, 0) << "the entry is gone for other clients too";
    // Deleting a key that was never set succeeds, just as reading it gives null, so a caller need
    // not check first.
    EXPECT_EQ(harness.call("secure_delete", {{"key", unique_key("never-set")}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("secure_get", {{"key", unique_key("never-set")}}), (json{{"ok", nullptr}}));

    EXPECT_EQ(harness.finish(), 0);
    EXPECT_EQ(harness.standard_error().find("jeton"), std::string::npos) << "values are never printed";
    EXPECT_TRUE(files_holding(harness.scratch_dir(), "jeton").empty()) << "nor logged or written anywhere";
}

TEST(SecureCommandsTest, AnEntryStoredByAnotherClientIsFound) {
    REQUIRE_KEYRING();
    const std::string key = unique_key("other-client");
    // printf %s adds no newline, so the stored value is exactly the text expected below. The
    // status of the pipeline is that of secret-tool, its last command.
    ASSERT_EQ(
        run("printf %s 'stored elsewhere' | timeout 10 secret-tool store --label=test service com.vantrel.desktop "
            "account '" +
            key + "'")
            .status,
        0);
    HarnessProcess harness;
    EXPECT_EQ(harness.call("secure_get", {{"key", key}}), (json{{"ok", "stored elsewhere"}}));
    EXPECT_EQ(harness.call("secure_delete", {{"key", key}}), (json{{"ok", nullptr}}));
    EXPECT_NE(secret_tool_lookup(key).status, 0);
    EXPECT_EQ(harness.finish(), 0);
}

TEST(SecureCommandsTest, AKeyOrValueTheStoreCannotHoldIsRefusedBeforeTheStoreIsAsked) {
    // No keyring needed: the key is refused first.
    HarnessProcess harness(no_bus());
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold only "a".
    const std::string with_nul("a\0b", 3);
    for (const char* cmd : {"secure_get", "secure_delete"})
        EXPECT_EQ(harness.call(cmd, {{"key", with_nul}}),
                  (json{{"err", "keyring entry init failed: invalid key: NUL character or not UTF-8"}}))
            << cmd;
    EXPECT_EQ(harness.call("secure_set", {{"key", with_nul}, {"value", "v"}}),
              (json{{"err", "keyring entry init failed: invalid key: NUL character or not UTF-8"}}));
    // The keyring keeps a value up to its first NUL: it could not be read back.
    EXPECT_EQ(harness.call("secure_set", {{"key", "k"}, {"value", with_nul}}),
              (json{{"err", "keyring set failed for 'k': invalid value: NUL character"}}));
    EXPECT_EQ(harness.finish(), 0);
}

TEST(SecureCommandsTest, WithoutASecretServiceEveryCallRejectsAndNothingIsWritten) {
    const std::string secret = "secret-that-must-not-land-on-disk";
    HarnessProcess harness(no_bus());
    // Ends at the opening bracket: the detail that follows it is not compared.
    const std::string why = "no Secret Service on the session bus (";
    auto get = harness.call("secure_get", {{"key", "auth_token"}});
    // The fallback "" lets a reply without an error fail the check instead of throwing.
    EXPECT_TRUE(get.value("err", "").starts_with("keyring get failed for 'auth_token': " + why)) << get;
    auto set = harness.call("secure_set", {{"key", "auth_token"}, {"value", secret}});
    EXPECT_TRUE(set.value("err", "").starts_with("keyring set failed for 'auth_token': " + why)) << set;
    auto removed = harness.call("secure_delete", {{"key", "auth_token"}});
    EXPECT_TRUE(removed.value("err", "").starts_with("keyring delete failed for 'auth_token': " + why)) << removed;
    // The two fallbacks differ on purpose: if both replies lacked an error, "" and "*" would not
    // match and the check would still fail.
    EXPECT_EQ(harness.call("secure_get", {{"key", "auth_token"}}).value("err", ""), get.value("err", "*"))
        << "nothing was kept in memory either";
    EXPECT_EQ(harness.finish(), 0);

    EXPECT_EQ(set.dump().find(secret), std::string::npos) << "the value is never in a message";
    EXPECT_EQ(harness.standard_error().find(secret), std::string::npos);
    EXPECT_TRUE(files_holding(harness.scratch_dir(), secret).empty());
    // The search for the secret alone would not notice an unexpected file, so the name of every
    // regular file is checked too.
    for (const auto& entry : fs::recursive_directory_iterator(harness.scratch_dir())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_TRUE(entry.path().string().find("/logs/vantrel-") != std::string::npos)
            << "only the day's log file was written: " << entry.path();
    }
}

// Locking the keyring would disturb the other tests of the session, so this
// one starts a private desktop session of its own.
TEST(SecureCommandsTest, ALockedKeyringThatCannotBeUnlockedRejects) {
    REQUIRE_KEYRING();
    ScratchFolder scratch;
    // The script reads only the last two of these lines, the get and the delete; its two sets are
    // echoed instead.
    write_file(scratch / "requests",
               "{\"cmd\":\"secure_set\",\"args\":{\"key\":\"k\",\"value\":\"v\"}}\n"
               "{\"cmd\":\"secure_get\",\"args\":{\"key\":\"k\"}}\n"
               "{\"cmd\":\"secure_delete\",\"args\":{\"key\":\"k\"}}\n");
    // Stores k while the keyring is open, locks the login collection over D-Bus, then tries a new
    // entry k2 and finally reads and deletes k. Each step starts a new harness on the same scratch
    // folders. Its standard error and the answer to the lock call are discarded, so that standard
    // output holds nothing but replies, and set -e ends the script at the first step that fails.
    write_file(
        scratch / "script",
        "set -e\n"
        "harness() { XDG_DATA_HOME='" +
            scratch.path().string() + "/data' XDG_STATE_HOME='" + scratch.path().string() +
            "/state' '" VANTREL_HARNESS_PATH
            "' 2>/dev/null; }\n"
            "echo '{\"cmd\":\"secure_set\",\"args\":{\"key\":\"k\",\"value\":\"v\"}}' | harness\n"
            "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
            "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null\n"
            "echo '{\"cmd\":\"secure_set\",\"args\":{\"key\":\"k2\",\"value\":\"v\"}}' | harness\n"
            "tail -n 2 '" +
            scratch.path().string() + "/requests' | harness\n");
    // The outer session's folder variable is removed, so the nested session script does not
    // inherit it. The time limit covers the whole nested run.
    Outcome locked = run("timeout 60 env -u VANTREL_TEST_DESKTOP_DIR '" VANTREL_SOURCE_DIR
                         "/tests/support/with-desktop-session' -- bash '" +
                         (scratch / "script").string() + "'");
    ASSERT_EQ(locked.status, 0) << locked.out;
    // Four replies for four requests, in order: one from the first harness, one from the second
    // and two from the third.
    EXPECT_EQ(locked.out,
              "{\"ok\":null}\n"
              "{\"err\":\"keyring set failed for 'k2': Cannot create an item in a locked collection\"}\n"
              "{\"err\":\"keyring get failed for 'k': the keyring is locked and was not unlocked\"}\n"
              "{\"err\":\"keyring delete failed for 'k': the keyring is locked and was not unlocked\"}\n");
}

}  // namespace
}  // namespace vantrel::testing
