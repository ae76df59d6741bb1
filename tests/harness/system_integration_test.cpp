// The sign-in listener, the image cache, start at login and the settings
// pages through the real harness, checked with outside tools: curl,
// sha256sum, desktop-file-validate.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/unique_fd.h"
#include "support/audio_test_utils.h"
#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::optional<std::string>>;

// One run of curl, split at the first blank line of its output. An answer of 400 still ends curl
// with exit code 0, because it runs without its fail option, so tests read the status from `head`
// and use `curl_exit` just for failed connections.
struct HttpReply {
    int curl_exit = -1;
    std::string head;  // status line and headers, each with its CR LF, then the blank line
    std::string body;
};

// `-i` puts the status line and headers into the same output as the body, so one string holds the
// whole answer. `--max-time` turns a listener that never answers into a failed check after 10
// seconds instead of a hanging test.
HttpReply curl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"curl", "-s", "-i", "--max-time", "10"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramResult result = run_program(argv);
    HttpReply reply;
    reply.curl_exit = result.exit_code;
    const auto end = result.out.find("\r\n\r\n");
    // Without a blank line `end` is npos and the whole output becomes the head. With one, the 4
    // bytes of the blank line stay in the head: for the 204 answer below `end` is 42, the head has
    // 46 bytes and the body is empty.
    reply.head = result.out.substr(0, end == std::string::npos ? end : end + 4);
    if (end != std::string::npos) reply.body = result.out.substr(end + 4);
    return reply;
}

// `target` goes in as it stands, so the caller writes the leading slash and any percent escapes.
// The numeric address needs no name lookup and is also what curl sends as Host.
std::string url(int port, const std::string& target) { return "http://127.0.0.1:" + std::to_string(port) + target; }

// The events of one name among those seen so far.
std::vector<json> events_named(const HarnessProcess& harness, const std::string& name) {
    std::vector<json> found;
    // This looks through what was already collected and reads nothing new, so a caller that
    // expects an event still on its way has to poll with read_line. An event of the wanted name
    // must have a payload, since a const json object cannot add a missing key.
    for (const auto& event : harness.events()) {
        if (event.value("event", "") == name) found.push_back(event["payload"]);
    }
    return found;
}

// A connection that says nothing, as `nc 127.0.0.1 PORT` left waiting does.
platform::UniqueFd silent_connection(int port) {
    // Close-on-exec keeps the curl started later from inheriting this socket. An inherited copy
    // would hold the connection open on the client side as well.
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

// Everything in the files under `folder`.
std::string all_file_contents(const fs::path& folder) {
    // Directory iteration has no fixed order, so the joined text is good for searching but not for
    // comparing as a whole.
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) text += read_file(entry.path());
    }
    return text;
}

TEST(SystemIntegrationHarnessTest, TheSignInListenerAnswersOnlyTheCallbackWithAToken) {
    // The short read time-out keeps the wait behind the silent connection far below curl's own
    // limit of 10 seconds.
    HarnessProcess harness(Env{{"VANTREL_HARNESS_OAUTH_READ_TIMEOUT_MS", "300"}});
    const json started = harness.call("start_oauth_listener");
    ASSERT_TRUE(started.contains("ok") && started["ok"].is_number_integer()) << started;
    const int port = started["ok"];

    // Browsers ask for this icon by themselves. The request must not use up the listener, which
    // the later requests on the same port depend on.
    const HttpReply icon = curl({url(port, "/favicon.ico")});
    EXPECT_EQ(icon.head, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");

    const HttpReply no_token = curl({url(port, "/callback?code=x")});
    EXPECT_TRUE(no_token.head.starts_with("HTTP/1.1 400 Bad Request\r\n")) << no_token.head;
    EXPECT_NE(no_token.body.find("Token manquant ou invalide."), std::string::npos);

    // This 400 has no body, unlike the one for a missing token. Both requests that get it carry a
    // token, so the method or the Host header alone must be the ground for refusing them.
    const std::string empty_400 = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(curl({"-X", "POST", url(port, "/callback?token=s3cr3t-by-post")}).head, empty_400);
    EXPECT_EQ(
        curl({"-H", "Host: vantrel.example:" + std::to_string(port), url(port, "/callback?token=s3cr3t-host")}).head,
        empty_400);

    // A silent connection is closed after its read time-out; the browser's
    // callback that waited behind it is served.
    auto silent = silent_connection(port);
    // Without an open connection the next request would not wait behind anything and the test
    // would prove nothing. `silent` stays in scope to the end of the test, so the client side does
    // not close it early.
    ASSERT_TRUE(silent);
    // The token has a blank in both of its URL spellings, `+` and `%20`. Both must be decoded,
    // which gives "a b c" in the event checked below.
    const HttpReply signed_in = curl({url(port, "/callback?token=a+b%20c")});
    EXPECT_TRUE(signed_in.head.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"))
        << signed_in.head;
    // size() counts bytes, and the é in the page takes two in UTF-8, so a length counted in
    // characters would not match.
    EXPECT_NE(signed_in.head.find("\r\nContent-Length: " + std::to_string(signed_in.body.size()) + "\r\n"),
              std::string::npos)
        << signed_in.head << " for a body of " << signed_in.body.size() << " bytes";
    EXPECT_NE(signed_in.body.find("Connexion réussie"), std::string::npos);
    // The picture is part of the page itself. A separate request for it could fail, because the
    // port closes after the page is sent.
    EXPECT_NE(signed_in.body.find("src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);

    // The port is closed once the browser has its page.
    EXPECT_EQ(curl({url(port, "/callback?token=late")}).curl_exit, 7);  // could not connect

    // Only the token of the callback reached the page.
    std::vector<json> tokens = events_named(harness, "oauth-callback");
    // The event may already be among those collected or may still be on its way, so the loop reads
    // on in steps of 200 ms for up to 5 seconds and stops at the first token.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (tokens.empty() && std::chrono::steady_clock::now() < deadline) {
        auto line = harness.read_line(200ms);
        if (line && line->value("event", "") == "oauth-callback") tokens.push_back((*line)["payload"]);
    }
    // The refused requests were sent earlier, so a token leaking from one of them would come first
    // in this list and fail the comparison.
    EXPECT_EQ(tokens, std::vector<json>{"a b c"});

    // A new sign-in closes the listener of the one before.
    const json first = harness.call("start_oauth_listener");
    // No request is made between the two calls, so the first listener is still waiting when the
    // second one starts.
    const json second = harness.call("start_oauth_listener");
    ASSERT_TRUE(first.contains("ok") && second.contains("ok")) << first << second;
    EXPECT_EQ(curl({url(first["ok"], "/favicon.ico")}).curl_exit, 7);
    EXPECT_EQ(curl({url(second["ok"], "/favicon.ico")}).head, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");

    EXPECT_EQ(harness.finish(), 0);
    // The diagnostics show the requests, never a token.
    const std::string diagnostics = harness.standard_error() + all_file_contents(harness.scratch_dir());
    // Finding the masked request line shows that requests do reach the diagnostics. Without that,
    // the absence checks below would also pass on an empty log.
    EXPECT_NE(diagnostics.find("[OAUTH] Requête reçue: GET /callback?token=*** HTTP/1.1"), std::string::npos)
        << diagnostics;
    EXPECT_NE(diagnostics.find("[OAUTH] Serveur local démarré sur port " + std::to_string(port)), std::string::npos);
    // The accepted token is searched for in its raw and its decoded form, and "s3cr3t" covers both
    // refused ones. These are plain substring searches, so a new log message with a word such as
    // "template" would fail on "late".
    for (const std::string token : {"a+b%20c", "a b c", "s3cr3t", "late"}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(diagnostics.find(token), std::string::npos);
    }
}

// A web page's request for the callback (an <img>, a <script>, a fetch, a
// frame, or a link from another site) gets a plain 400 and the listener
// goes on; the browser's navigation back from the sign-in pages signs in.
TEST(SystemIntegrationHarnessTest, TheSignInListenerTakesOnlyTheBrowsersNavigationFromTheSignInPages) {
    // The base URL names the sign-in site. The Referer of the accepted navigation below starts
    // with it, so the two have to be changed together.
    HarnessProcess harness(Env{{"VANTREL_HARNESS_OAUTH_READ_TIMEOUT_MS", "300"},
                               {"VANTREL_API_BASE_URL", "https://signin.vantrel.example"}});
    const json started = harness.call("start_oauth_listener");
    ASSERT_TRUE(started.contains("ok") && started["ok"].is_number_integer()) << started;
    const int port = started["ok"];

    using Headers = std::vector<std::string>;
    // What Chromium sends for each, as a hostile page's elements make it.
    const Headers image = {"Origin: https://evil.example", "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors",
                           "Sec-Fetch-Dest: image", "Referer: https://evil.example/"};
    const Headers script = {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: script",
                            "Referer: https://evil.example/"};
    const Headers fetch = {"Origin: https://evil.example", "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors",
                           "Sec-Fetch-Dest: empty"};
    // A frame navigates just as a real sign-in does. Its Sec-Fetch-Dest and its Referer are what
    // set it apart.
    const Headers frame = {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe",
                           "Referer: https://evil.example/"};
    // The Sec-Fetch headers equal those of the accepted navigation below, so the Referer alone can
    // give this one away.
    const Headers hostile_link = {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document",
                                  "Sec-Fetch-User: ?1", "Referer: https://evil.example/"};
    // No Referer is sent here and the destination is a document, which leaves the Origin as the
    // ground for refusal.
    const Headers hostile_form = {"Origin: https://evil.example", "Sec-Fetch-Site: cross-site",
                                  "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"};
    // The host begins with the full name of the sign-in host, so a comparison that does not check
    // where the host ends would let it through.
    const Headers look_alike = {"Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document",
                                "Referer: https://signin.vantrel.example.evil.example/"};
    const std::pair<std::string, Headers> refused[] = {
        {"image", image},       {"script", script},     {"fetch", fetch},           {"frame", frame},
        {"link", hostile_link}, {"form", hostile_form}, {"look-alike", look_alike},
    };
    // The expected Content-Length comes from the bytes of this text: 54 characters, of which ê and
    // é take two bytes each, make 56.
    const std::string text = "Requête refusée : ouvrez la connexion depuis Vantrel.\n";
    for (const auto& [what, headers] : refused) {
        SCOPED_TRACE(what);
        std::vector<std::string> arguments;
        for (const std::string& header : headers) arguments.insert(arguments.end(), {"-H", header});
        arguments.push_back(url(port, "/callback?token=attacker-" + what));
        const HttpReply reply = curl(arguments);
        // The reply is the same for each case and does not say which header was at fault. That is
        // told in the diagnostics, checked at the end.
        EXPECT_EQ(reply.head,
                  "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " +
                      std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.body, text);
    }

    // The browser's navigation: sent back by the sign-in pages' redirect.
    const HttpReply signed_in = curl({"-H", "Sec-Fetch-Site: cross-site", "-H", "Sec-Fetch-Mode: navigate", "-H",
                                      "Sec-Fetch-Dest: document", "-H", "Sec-Fetch-User: ?1", "-H",
                                      "Referer: https://signin.vantrel.example/auth/google/callback?code=1",
                                      url(port, "/callback?token=the-users")});
    EXPECT_TRUE(signed_in.head.starts_with("HTTP/1.1 200 OK\r\n")) << signed_in.head;
    EXPECT_NE(signed_in.body.find("Connexion réussie"), std::string::npos);

    std::vector<json> tokens = events_named(harness, "oauth-callback");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (tokens.empty() && std::chrono::steady_clock::now() < deadline) {
        auto line = harness.read_line(200ms);
        if (line && line->value("event", "") == "oauth-callback") tokens.push_back((*line)["payload"]);
    }
    EXPECT_EQ(tokens, std::vector<json>{"the-users"});

    // A browser that sends none of these headers is still taken.
    const int second = harness.call("start_oauth_listener")["ok"];
    EXPECT_TRUE(curl({url(second, "/callback?token=plain")}).head.starts_with("HTTP/1.1 200 OK\r\n"));

    EXPECT_EQ(harness.finish(), 0);
    const std::string diagnostics = harness.standard_error();
    // The three messages cover the three grounds for refusal. The form case can be refused just
    // for its Origin, the link and look-alike cases just for their Referer.
    EXPECT_NE(diagnostics.find("[OAUTH] ⚠️ Requête /callback refusée (en-tête Sec-Fetch-Dest)"),
              std::string::npos)
        << diagnostics;
    EXPECT_NE(diagnostics.find("[OAUTH] ⚠️ Requête /callback refusée (en-tête Referer)"), std::string::npos);
    EXPECT_NE(diagnostics.find("[OAUTH] ⚠️ Requête /callback refusée (en-tête Origin)"), std::string::npos);
    EXPECT_EQ(diagnostics.find("attacker-"), std::string::npos);
}

// Gives each test a scratch cache home of its own. The tests check the program's files there
// directly, beside what its commands answer.
class ImageCacheHarnessTest : public ::testing::Test {
protected:
    // Each call starts a new process on the same cache home, so a second start loads what the
    // first one left behind.
    HarnessProcess start() { return HarnessProcess(Env{{"XDG_CACHE_HOME", cache_home_.string()}}); }

    // Members are initialised in the order they are declared, and each path is built from the one
    // before. Reordering them would use a member before it exists.
    ScratchFolder home_;
    fs::path cache_home_ = home_ / "cache";
    fs::path folder_ = cache_home_ / "vantrel-desktop" / "images";
};

// The text is handed over as `$0`, so the shell does not interpret characters in it. `printf %s`
// adds no newline, which would change the hash, and the first 64 characters of the output are the
// hex digest.
std::string sha256sum(const std::string& text) {
    return run_program({"sh", "-c", "printf %s \"$0\" | sha256sum", text}).out.substr(0, 64);
}

TEST_F(ImageCacheHarnessTest, PutGetStatsAndClear) {
    HarnessProcess harness = start();
    const std::string image_url = "https://cdn.vantrel.example/u/7.png";
    const json put = harness.call("image_cache_put",
                                  {{"url", image_url}, {"dataBase64", "iVBORw0KGgo="}, {"mime", "image/png"}});
    EXPECT_EQ(put, (json{{"ok", nullptr}}));
    EXPECT_TRUE(fs::exists(folder_ / (sha256sum(image_url) + ".bin")));
    // call_text compares the reply as written, so the order of the fields counts here too.
    // Comparing json objects would not show a change in it.
    EXPECT_EQ(harness.call_text("image_cache_get", {{"url", image_url}}),
              R"({"ok":{"data":"iVBORw0KGgo=","mime":"image/png"}})");
    EXPECT_EQ(harness.call("image_cache_get", {{"url", "https://elsewhere"}}), (json{{"ok", nullptr}}));

    // Three ways to break Base64: a group of three characters, padding before the end, and unused
    // bits that are not zero. R is 17, or 010001, and its last four bits must be 0 before `==`.
    for (const std::string bad : {"YQ=", "YQ=A", "YR=="}) {
        SCOPED_TRACE(bad);
        const json refused = harness.call("image_cache_put",
                                          {{"url", "https://x/" + bad}, {"dataBase64", bad}, {"mime", "image/png"}});
        ASSERT_TRUE(refused.contains("err")) << refused;
        EXPECT_TRUE(refused["err"].get<std::string>().starts_with("invalid Base64: ")) << refused;
        EXPECT_FALSE(fs::exists(folder_ / (sha256sum("https://x/" + bad) + ".bin")));
    }
    // The three refused puts left no entry. Twelve Base64 characters with one `=` stand for 12 / 4
    // * 3 - 1 = 8 bytes.
    EXPECT_EQ(harness.call_text("image_cache_stats"), R"({"ok":{"entry_count":1,"total_bytes":8}})");
    EXPECT_EQ(harness.call("image_cache_clear"), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call_text("image_cache_stats"), R"({"ok":{"entry_count":0,"total_bytes":0}})");
    EXPECT_FALSE(fs::exists(folder_ / "manifest.json"));
    EXPECT_EQ(harness.finish(), 0);
}

// The start-up load: what is more than 30 days old goes, orphans go, and a
// manifest naming a file outside the folder is not believed.
TEST_F(ImageCacheHarnessTest, TheStartUpLoadPurgesAndCleansUp) {
    // Thirty days are 2,592,000 seconds. The old entry is 61 seconds past that and the recent one
    // 60 seconds short of it, so the time the start takes does not move either across the limit.
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    const auto entry = [](const std::string& for_url, std::uint64_t fetched_at) {
        return json{{"filename", sha256sum(for_url) + ".bin"},
                    {"mime", "image/png"},
                    {"fetched_at", fetched_at},
                    {"last_access_at", fetched_at},
                    {"size_bytes", 1}};
    };
    fs::create_directories(folder_);
    // nlohmann::json makes an object out of a list of pairs that each begin with a string, so
    // `entries` is keyed by URL and is not an array.
    json manifest = {{"entries",
                      {{"https://x/old", entry("https://x/old", now - 2'592'001 - 60)},
                       {"https://x/recent", entry("https://x/recent", now - 2'592'000 + 60)}}}};
    write_file(folder_ / "manifest.json", manifest.dump(2));
    write_file(folder_ / (sha256sum("https://x/old") + ".bin"), "o");
    write_file(folder_ / (sha256sum("https://x/recent") + ".bin"), "r");
    const std::string orphan = sha256sum("https://x/orphan") + ".bin";
    write_file(folder_ / orphan, "?");
    write_file(folder_ / "manifest.json.tmp", "{");
    {
        HarnessProcess harness = start();
        EXPECT_EQ(harness.call_text("image_cache_stats"), R"({"ok":{"entry_count":1,"total_bytes":1}})");
        EXPECT_EQ(harness.call("image_cache_get", {{"url", "https://x/old"}}), (json{{"ok", nullptr}}));
        // "cg==" is the Base64 form of the single byte "r" written above.
        EXPECT_EQ(harness.call("image_cache_get", {{"url", "https://x/recent"}})["ok"]["data"], "cg==");
        EXPECT_EQ(harness.finish(), 0);
        EXPECT_NE(harness.standard_error().find("[IMAGE-CACHE] Purgé 1 entrées expirées au démarrage"),
                  std::string::npos);
        // The one byte that is left shows as 0 KB.
        EXPECT_NE(harness.standard_error().find("[IMAGE-CACHE] ✅ Cache initialisé (1 entrées, 0 KB)"),
                  std::string::npos);
    }
    // A hex digest begins with a digit or a letter up to f and therefore sorts before
    // "manifest.json". The orphan and the temporary manifest must both be gone.
    EXPECT_EQ(folder_names(folder_),
              (std::vector<std::string>{sha256sum("https://x/recent") + ".bin", "manifest.json"}));

    // "../victim" in a manifest: the cache starts empty and the victim stays.
    write_file(folder_.parent_path() / "victim", "keep me");
    // From the images folder this name leads to the file just written. With `fetched_at` 0 the
    // entry is also long expired, so a purge that followed the name would delete that file at
    // start-up, and so might the clear below.
    json hostile = {
        {"entries",
         {{"https://x/v",
           {{"filename", "../victim"}, {"mime", "m"}, {"fetched_at", 0}, {"last_access_at", 0}, {"size_bytes", 7}}}}}};
    write_file(folder_ / "manifest.json", hostile.dump());
    {
        HarnessProcess harness = start();
        EXPECT_EQ(harness.call_text("image_cache_stats"), R"({"ok":{"entry_count":0,"total_bytes":0}})");
        EXPECT_EQ(harness.call("image_cache_get", {{"url", "https://x/v"}}), (json{{"ok", nullptr}}));
        EXPECT_EQ(harness.call("image_cache_clear"), (json{{"ok", nullptr}}));
        EXPECT_EQ(harness.finish(), 0);
    }
    EXPECT_EQ(read_file(folder_.parent_path() / "victim"), "keep me");
}

// Start at login from a program whose path holds a blank.
TEST(AutostartHarnessTest, TheEntryStartsThisProgramAndIsValid) {
    ScratchFolder home;
    const fs::path program = home / "Mes applications" / "vantrel-harness";
    fs::create_directories(program.parent_path());
    // A real copy is run from the new folder, because the entry has to name the program that is
    // running and not the one that was built.
    fs::copy_file(VANTREL_HARNESS_PATH, program);
    const fs::path config = home / "config";
    const fs::path entry = config / "autostart" / "vantrel.desktop";
    HarnessProcess harness(Env{{"XDG_CONFIG_HOME", config.string()}}, program.string());

    // The config folder does not exist yet. Reading must answer false without an error, and
    // switching on must create the folders it needs.
    EXPECT_EQ(harness.call("get_autostart_enabled"), (json{{"ok", false}}));
    EXPECT_EQ(harness.call("set_autostart_enabled", {{"enabled", true}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("get_autostart_enabled"), (json{{"ok", true}}));
    const std::string text = read_file(entry);
    // The newlines on both sides make this match the whole line: the quoted path with no
    // arguments. Without the quotes the blank would split the path in two.
    EXPECT_NE(text.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text;
    const ProgramResult validated = run_program({"desktop-file-validate", entry.string()});
    EXPECT_EQ(validated.exit_code, 0) << validated.out << validated.err;
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(trimmed(validated.out + validated.err), "");

    EXPECT_EQ(harness.call("set_autostart_enabled", {{"enabled", true}}),
              (json{{"ok", nullptr}}));  // once more: one entry
    EXPECT_EQ(folder_names(entry.parent_path()), std::vector<std::string>{"vantrel.desktop"});
    EXPECT_EQ(harness.call("set_autostart_enabled", {{"enabled", false}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("set_autostart_enabled", {{"enabled", false}}), (json{{"ok", nullptr}}));  // absent: fine
    EXPECT_EQ(harness.call("get_autostart_enabled"), (json{{"ok", false}}));
    EXPECT_FALSE(fs::exists(entry));

    // An entry the user hid is off.
    write_file(entry, text + "Hidden=true\n");
    // The file exists, yet the answer is false: in the desktop entry format `Hidden=true` counts
    // as if the entry were not there.
    EXPECT_EQ(harness.call("get_autostart_enabled"), (json{{"ok", false}}));
    const json not_a_boolean = harness.call("set_autostart_enabled", {{"enabled", "true"}});
    EXPECT_TRUE(
        not_a_boolean.value("err", "").starts_with("invalid args `enabled` for command `set_autostart_enabled`"))
        << not_a_boolean;
    EXPECT_EQ(harness.finish(), 0);
    EXPECT_NE(harness.standard_error().find("[AUTOSTART] ✅ Entrée de démarrage créée"), std::string::npos);
    EXPECT_NE(harness.standard_error().find("[AUTOSTART] ✅ Entrée de démarrage supprimée"), std::string::npos);
}

// An autostart folder that cannot be written: the command fails with the
// system's text and claims nothing.
TEST(AutostartHarnessTest, AReadOnlyAutostartFolderIsReported) {
    ScratchFolder home;
    const fs::path autostart = home / "config" / "autostart";
    fs::create_directories(autostart);
    // The checks report through the returned text, because a failed EXPECT in a child process
    // would not reach this test. An empty text means success and "skip" means that the mount was
    // not possible.
    const std::string failure = text_from_child([&]() -> std::string {
        std::string expected = "Permission denied (os error 13)";
        // The order matters: first a mount namespace of its own, then private propagation from the
        // root down, and then the read-only tmpfs. Without the private step the new mount could
        // spread to the rest of the system.
        if (::geteuid() == 0) {
            // Root writes through permissions: a read-only mount of its own.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", autostart.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
                return "skip";
            expected = "Read-only file system (os error 30)";
        } else {
            // Read and execute without write: the folder can be listed and entered, but no file
            // can be created in it.
            fs::permissions(autostart, fs::perms::owner_read | fs::perms::owner_exec);
        }
        // Started after the mount or the change of permissions, so the harness inherits the
        // namespace in which the folder is read-only.
        HarnessProcess harness(Env{{"XDG_CONFIG_HOME", (home / "config").string()}});
        const json reply = harness.call("set_autostart_enabled", {{"enabled", true}});
        if (reply != json{{"err", expected}}) return "set true answered " + reply.dump();
        if (harness.call("get_autostart_enabled") != json{{"ok", false}}) return "on after a failed write";
        harness.finish();
        if (harness.standard_error().find("Entrée de démarrage créée") != std::string::npos) return "claimed success";
        return "";
    });
    if (failure == "skip") GTEST_SKIP() << "no permission to mount a read-only file system";
    EXPECT_EQ(failure, "");
}

TEST(SettingsPagesHarnessTest, ThePageOpensWithItsArgumentVector) {
    ScratchFolder home;
    const fs::path bin = home / "bin";
    // The script writes to a `.part` file and then renames it, so once this path exists its
    // content is complete and the wait loop below cannot read half a log.
    const fs::path log = home / "started.log";
    fs::create_directories(bin);
    // A stand-in that logs how it was started, one argument a line.
    write_file(bin / "gnome-control-center", "#!/bin/sh\nprintf '%s\\n' \"${0##*/}\" \"$@\" > \"" + log.string() +
                                                 ".part\"\n"
                                                 "mv \"" +
                                                 log.string() + ".part\" \"" + log.string() + "\"\n");
    fs::permissions(bin / "gnome-control-center", fs::perms::owner_all);
    {
        // The script's folder comes first so that it is found before an installed program of the
        // same name. The system folders stay in the path because the script needs `mv`.
        HarnessProcess harness(Env{{"PATH", bin.string() + ":/usr/bin:/bin"}, {"XDG_CURRENT_DESKTOP", "GNOME"}});
        EXPECT_EQ(harness.call("open_system_settings", {{"kind", "mic"}}), (json{{"ok", nullptr}}));
        // The kind is matched with its case: "mic" opens a page, "Mic" is an error.
        EXPECT_EQ(harness.call("open_system_settings", {{"kind", "Mic"}}),
                  (json{{"err", "unknown settings kind: Mic"}}));
        EXPECT_EQ(harness.call("request_mic_permission"), (json{{"ok", 3}}));
        EXPECT_EQ(harness.finish(), 0);
    }
    // The ok reply does not mean that the script has finished, so the log gets up to 5 seconds to
    // appear.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!fs::exists(log) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_file(log), "gnome-control-center\nsound\n");

    // No such program on this machine: the system's reason.
    HarnessProcess harness(Env{{"PATH", (home / "empty").string()}, {"XDG_CURRENT_DESKTOP", "KDE"}});
    // The search path names a folder that was never created, so the lookup fails even on a machine
    // that has the program installed.
    const json missing = harness.call("open_system_settings", {{"kind", "notif"}});
    // The reason is GLib's own English message with its curved quotation marks, so this comparison
    // needs a locale in which GLib does not translate it.
    EXPECT_EQ(missing, (json{{"err",
                              "start failed: Failed to execute child process “systemsettings” (No such file or "
                              "directory)"}}));
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing
