// A file's bytes as the reply to a page's call: held under a one-time token,
// fetched by the bridge script from the application origin, and handed to
// the page as one Uint8Array of exactly the file's bytes. Real WebKitGTK
// views under the desktop-session fixture.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "commands/dropped_file_command.h"
#include "shell/bridge/app_scheme.h"
#include "shell/bridge/file_replies.h"
#include "shell/gtk/web_window.h"
#include "shell/page_value.h"
#include "shell/test_bridge.h"
#include "support/scratch_folder.h"

namespace vantrel::shell {
namespace {

using commands::CommandKind;
using commands::FileBytes;
using commands::Json;
using test::wait_for_page_value;

// Tests how a file's bytes travel from an open descriptor to the page. The first tests drive the
// token store and its addresses directly, with a clock they move by hand. The page tests write a
// file, mark it as dropped, let the page invoke the read command and compare length and hash with
// what was written. The last ones check that refusals and size mismatches reach the page as
// rejections.
commands::FileBytes open_file(const std::filesystem::path& path) {
    return FileBytes{platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 1};
}

TEST(FileRepliesTest, ATokenGivesItsFileOnceAndOnlyBeforeItExpires) {
    testing::ScratchFolder folder;
    std::ofstream(folder / "a.wav") << "a";
    // The store reads the time through this variable, so the test can move past the lifetime
    // without sleeping.
    auto now = std::chrono::steady_clock::time_point{};
    FileReplies replies([&] { return now; });

    auto first = replies.hold(open_file(folder / "a.wav"));
    auto second = replies.hold(open_file(folder / "a.wav"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_NE(*first, *second);
    // An unknown token and one cut to 31 of its 32 characters both give nothing, and neither
    // attempt uses up the real one, which is taken just after.
    EXPECT_FALSE(replies.take("00000000000000000000000000000000"));
    EXPECT_FALSE(replies.take(first->substr(0, 31)));
    auto taken = replies.take(*first);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->file);
    EXPECT_FALSE(replies.take(*first)) << "a second fetch of the same address";

    // Moves the clock by exactly the lifetime, so a file is already expired at that very instant,
    // not only after it. The store then holds nothing: one file was taken, the other ran out.
    now += kFileReplyLifetime;
    EXPECT_FALSE(replies.take(*second)) << "a file nobody fetched in time";
    EXPECT_EQ(replies.held(), 0u);
}

TEST(FileRepliesTest, OnlyTheNewestFilesWait) {
    testing::ScratchFolder folder;
    std::ofstream(folder / "a.wav") << "a";
    FileReplies replies;
    std::vector<std::string> tokens;
    // Two more than the limit, so the two oldest, tokens 0 and 1, are pushed out while the newest
    // still has its file.
    for (std::size_t i = 0; i < kMaxHeldFileReplies + 2; ++i)
        tokens.push_back(*replies.hold(open_file(folder / "a.wav")));
    EXPECT_EQ(replies.held(), kMaxHeldFileReplies);
    EXPECT_FALSE(replies.take(tokens[0]));
    EXPECT_FALSE(replies.take(tokens[1]));
    EXPECT_TRUE(replies.take(tokens.back()));
}

TEST(FileRepliesTest, OnlyFileReplyAddressesHaveATokenAndAnAddressHoldsItsToken) {
    EXPECT_EQ(file_reply_token(file_reply_url("abc")), "abc");
    // Each of these misses one part of a valid address: the path, the token after the last slash,
    // the scheme, and the exact host, where a host merely starting with "localhost" must not
    // match.
    EXPECT_FALSE(file_reply_token("vantrel-app://localhost/index.html"));
    EXPECT_FALSE(file_reply_token("vantrel-app://localhost/.vantrel/file-reply/"));
    EXPECT_FALSE(file_reply_token("https://localhost/.vantrel/file-reply/abc"));
    EXPECT_FALSE(file_reply_token("vantrel-app://localhost.example/.vantrel/file-reply/abc"));
}

// FNV-1a over the bytes: the page computes the same.
std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    // Unsigned 32-bit arithmetic wraps, which the hash relies on. An empty file leaves the
    // starting value, 2166136261.
    std::uint32_t hash = 2166136261u;
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
    return hash;
}

// Math.imul keeps the low 32 bits, where a plain product would lose precision in a double, and >>>
// 0 turns the signed result into the unsigned number the C++ side has.
constexpr const char* kPageFnv = R"js(
  const fnv = (bytes) => { let h = 2166136261; for (const b of bytes) h = Math.imul(h ^ b, 16777619) >>> 0; return h; };)js";

// Runs body as an async function with fnv in scope and returns its result as JSON text, or
// {"thrown": text} if it rejects. A missing result is stored as null, since
// JSON.stringify(undefined) gives no text and the slot would stay empty until the timeout. The
// long timeout leaves room for the hashing of the largest file.
std::string run_in_page(WebKitWebView* view, const std::string& body) {
    static int counter = 0;
    const std::string slot = "window.__fileReplyResult" + std::to_string(++counter);
    const std::string start = "(async () => {" + std::string(kPageFnv) + body + "})().then((v) => { " + slot +
                              " = JSON.stringify(v === undefined ? null : v); }, (e) => { " + slot +
                              " = JSON.stringify({thrown: String(e)}); }); 'started'";
    wait_for_page_value(view, start);
    return wait_for_page_value(view, slot + " || ''", std::chrono::seconds(60));
}

class FileReplyPageTest : public ::testing::Test {
protected:
    // The window is made here and not as a plain member, so that the scheme and the command are
    // registered before it exists and loads its page.
    FileReplyPageTest() {
        register_app_scheme([](std::string_view) {
            config::AssetResponse response;
            response.content_type = "text/html";
            response.body = "<!doctype html><meta charset=\"utf-8\"><p>page";
            return response;
        });
        // The program's own registration.
        commands::register_dropped_file_command(bridge_.dispatcher);
        window_ = std::make_unique<WebWindow>("main", bridge_.bridge);
        window_->load(std::string(kAppOrigin) + "/index.html");
        window_->show();
        EXPECT_EQ(wait_for_page_value(window_->view(), "window.__VANTREL__ ? 'yes' : ''"), "yes");
    }

    std::vector<std::uint8_t> write_file(const std::string& name, std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        // A xorshift generator with a fixed seed: the same bytes on each run, the first being 99,
        // with no short repeating pattern that could hide swapped or repeated blocks. The seed
        // must not be zero, or every byte would be zero.
        std::uint32_t state = 2463534242u;
        for (auto& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<std::uint8_t>(state);
        }
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // The page's read of a file just dropped on the window.
    std::string read_in_page(const std::string& path) {
        // Stands in for a real drop. The command reads only remembered paths, so without this each
        // read would be refused before the file is looked at.
        commands::remember_dropped_paths({path});
        // Besides length and hash, the page reports whether the array covers its whole buffer,
        // which a view into a larger one would not, and whether a Blob made from it holds the same
        // bytes.
        return run_in_page(window_->view(),
                           "const bytes = await window.__VANTREL__.core.invoke('read_dropped_audio_file', { path: " +
                               Json(path).dump() + R"js( });
          const blob = new Blob([bytes], { type: 'audio/wav' });
          const copy = new Uint8Array(await blob.arrayBuffer());
          return { type: Object.prototype.toString.call(bytes), length: bytes.length,
                   whole: bytes.byteOffset === 0 && bytes.buffer.byteLength === bytes.length,
                   fnv: fnv(bytes), blob: blob.size, blobFnv: fnv(copy) };)js");
    }

    // The window is declared last and so destroyed first, while the bridge it was given still
    // exists.
    testing::ScratchFolder folder_;
    test::TestBridge bridge_;
    std::unique_ptr<WebWindow> window_;
};

TEST_F(FileReplyPageTest, ThePageGetsTheFilesBytesAsOneUint8Array) {
    // Checked and opened on the serial lane, never on the GTK thread.
    const auto registered = bridge_.dispatcher.commands();
    const auto command = std::ranges::find(registered, std::string_view("read_dropped_audio_file"),
                                           &commands::CommandSignature::name);
    ASSERT_NE(command, registered.end());
    EXPECT_EQ(command->kind, CommandKind::Serial);

    // Nothing, a single byte, and 3145735 bytes, which is no multiple of a usual block size and so
    // ends in a partial block. The upper-case .WAV also shows that the extension is matched
    // without regard to case.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3 * 1024 * 1024 + 7}}) {
        const std::string name = "meeting-" + std::to_string(size) + ".WAV";
        const std::uint32_t expected = fnv1a(write_file(name, size));
        const Json seen = Json::parse(read_in_page((folder_ / name).string()));
        EXPECT_EQ(seen, (Json{{"type", "[object Uint8Array]"},
                              {"length", size},
                              {"whole", true},
                              {"fnv", expected},
                              {"blob", size},
                              {"blobFnv", expected}}))
            << size;
    }
    EXPECT_EQ(bridge_.bridge.file_replies().held(), 0u) << "every file was fetched and let go";
}

TEST_F(FileReplyPageTest, RefusedFilesRejectWithTheirTextAndUnknownAddressesAreNotFound) {
    write_file("notes.txt", 10);
    const std::string missing = (folder_ / "gone.wav").string();
    EXPECT_EQ(Json::parse(read_in_page(missing)), (Json{{"thrown", "Fichier introuvable: " + missing}}));
    // This file exists and counts as dropped, so only its extension can be the ground for refusal.
    EXPECT_EQ(Json::parse(read_in_page((folder_ / "notes.txt").string())),
              (Json{{"thrown",
                     "Extension non supportée: 'txt' (autorisées: [\"wav\", \"mp3\", \"m4a\", \"mp4\", \"webm\", "
                     "\"ogg\", \"flac\", \"aac\", \"opus\"])"}}));
    // Has the form of a real token but was never handed out. The fetch resolves with a 404 status,
    // so the page gets an answer and no exception.
    const std::string guessed = file_reply_url("00112233445566778899aabbccddeeff");
    EXPECT_EQ(run_in_page(window_->view(), "return (await fetch(" + Json(guessed).dump() + ")).status;"), "404");
}

// A file that changed size between its check and the page's read: the page
// is refused rather than given a part of it or more than was checked.
TEST_F(FileReplyPageTest, AFileThatChangedSizeMeanwhileIsRefused) {
    write_file("changed.wav", 10);
    // A command that announces whatever size the page passes for a file of 10 bytes, which
    // imitates a change of size without having to time a real one.
    bridge_.dispatcher.add<std::int64_t>(
        "read_with_size", CommandKind::Serial, {"size"},
        [this](const commands::CallContext& call, std::int64_t size) -> commands::CommandReply {
            return call.send_file(
                FileBytes{platform::UniqueFd(::open((folder_ / "changed.wav").c_str(), O_RDONLY | O_CLOEXEC)),
                          static_cast<std::uint64_t>(size)});
        });
    const auto read_with_size = [&](int size) {
        return Json::parse(run_in_page(window_->view(),
                                       "const bytes = await window.__VANTREL__.core.invoke('read_with_size', { size: " +
                                           std::to_string(size) + " }); return bytes.length;"));
    };
    // The matching size goes through, which shows that the two refusals come from the mismatch: 20
    // announced looks like a file that shrank to 10, and 4 announced like one that grew to 10.
    EXPECT_EQ(read_with_size(10), 10);
    EXPECT_EQ(read_with_size(20), (Json{{"thrown", "read failed: the file shrank while it was read"}}));
    EXPECT_EQ(read_with_size(4), (Json{{"thrown", "read failed: the file grew while it was read"}}));
}

}  // namespace
}  // namespace vantrel::shell
