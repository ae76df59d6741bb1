// The window-state file: its written form byte for byte, the reading rules
// that reject a whole file, and the slots' load and save on a real folder.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/window_state.h"
#include "support/scratch_folder.h"

namespace vantrel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Binary mode keeps the bytes as they are on disk for the exact comparisons below. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller goes on to load it. Existing content is replaced.
void write_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Must agree with the golden file. It has a negative coordinate, which is valid for a position,
// and a missing compact position, which is written as null.
const PersistedWindowState kExample{PhysicalSize{2400, 1700}, 2.0, PhysicalPosition{-8, 0}, std::nullopt};

// A missing value is written as an explicit null, so all four keys are present even for an empty
// state. The text ends at the closing brace without a line break.
TEST(WindowStateFile, IsWrittenInItsPrettyFormByteForByte) {
    EXPECT_EQ(encode_window_state(kExample),
              read_file(fs::path(VANTREL_SOURCE_DIR) / "tests/desktop/golden/window_state.json"));
    EXPECT_EQ(encode_window_state({}),
              "{\n  \"large_size\": null,\n  \"large_size_scale\": null,\n  \"large_position\": null,\n"
              "  \"compact_position\": null\n}");
    // A fractional scale keeps its digits.
    EXPECT_NE(encode_window_state({std::nullopt, 1.25, std::nullopt, std::nullopt}).find("\"large_size_scale\": 1.25,"),
              std::string::npos);
}

// The full state uses the limits of both number types: sizes are unsigned up to 4294967295,
// positions signed from -2147483648 to 2147483647. The lowest one is written as a subtraction so
// that each literal fits an int.
TEST(WindowStateFile, ReadsBackWhatItWrites) {
    const PersistedWindowState full{PhysicalSize{4294967295u, 0}, 1.5, PhysicalPosition{-2147483647 - 1, 2147483647},
                                    PhysicalPosition{-30, 7}};
    for (const auto& state : {kExample, full, PersistedWindowState{}}) {
        auto read = parse_window_state(encode_window_state(state));
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, state);
    }
}

// One bad field rejects the whole text, even beside good ones: a size of -5 also discards the
// valid position [1, 2]. Unknown keys are ignored and a null field counts as missing. 2147483648
// is one more than a signed 32-bit position can hold.
TEST(WindowStateFile, ReadingRules) {
    struct Case {
        std::string_view text;
        bool usable;
    };
    const Case cases[] = {
        {"{}", true},
        {R"({"large_size": [1200, 850]})", true},
        {R"({"large_size": null, "large_position": [-5, -5], "other": {"x": 1}})", true},
        {R"({"large_size": [-5, 10], "large_position": [1, 2]})", false},  // negative size
        {R"({"large_size": [10.5, 10]})", false},                          // fractional size
        {R"({"large_size": [1, 2, 3]})", false},
        {R"({"large_size": [1]})", false},
        {R"({"large_position": [2147483648, 0]})", false},  // beyond 32 bits
        {R"({"large_size_scale": "2"})", false},
        {R"({"large_size": [1, 2], "large_size": [3, 4]})", false},  // a key twice
        {"{", false},
        {"[]", true},  // the record's array form, every field missing
        {"\xff", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_window_state(c.text).has_value(), c.usable) << c.text;
    }
}

TEST(WindowStateStore, LoadsOnlyTheKeysTheFileGivesAndNothingFromABadFile) {
    ScratchFolder folder;
    WindowStateStore store;
    // Set beforehand so that a load which cleared absent keys would be noticed.
    store.large_position_slot.set(PhysicalPosition{5, 5});
    write_file(folder / kWindowStateFileName, R"({"large_size": [1200, 850], "unknown": true})");
    store.load_window_state(folder.path());
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(store.large_size_slot.get(), (PhysicalSize{1200, 850}));
    EXPECT_EQ(store.large_scale_slot.get(), std::nullopt);
    EXPECT_EQ(store.large_position_slot.get(), (PhysicalPosition{5, 5}));  // absent: left as it was

    WindowStateStore untouched;
    // The scale of 2.0 is valid by itself, yet the snapshot must stay empty: no slot may be filled
    // before the whole file has been accepted.
    write_file(folder / kWindowStateFileName, R"({"large_size": [-5, 10], "large_size_scale": 2.0})");
    untouched.load_window_state(folder.path());
    EXPECT_EQ(untouched.snapshot(), PersistedWindowState{});
    fs::remove(folder / kWindowStateFileName);
    // A file that does not exist is treated like an unusable one, and the slots keep their values.
    untouched.load_window_state(folder.path());
    EXPECT_EQ(untouched.snapshot(), PersistedWindowState{});
}

// Values set before the folder is known are not lost: the early save writes nothing, but the size
// stays in its slot and goes out with the first save after the folder is set.
TEST(WindowStateStore, SavesAtomicallyOnlyOnceItHasAFolder) {
    ScratchFolder folder;
    WindowStateStore store;
    store.large_size_slot.set(PhysicalSize{1200, 850});
    store.save_window_state();
    // Writing is left to the writer, so the test flushes it before looking at the disk; otherwise
    // a missing file could just mean a write still pending.
    store.writer().flush();
    EXPECT_FALSE(fs::exists(folder / kWindowStateFileName));

    store.set_window_state_folder(folder.path());
    store.set_window_state_folder(folder / "elsewhere");  // the first folder stays
    store.compact_position_slot.set(PhysicalPosition{-1, -2});
    store.save_window_state();
    store.writer().flush();
    const std::string written = read_file(folder / kWindowStateFileName);
    EXPECT_EQ(written,
              encode_window_state({PhysicalSize{1200, 850}, std::nullopt, std::nullopt, PhysicalPosition{-1, -2}}));
    // The mask leaves only the permission bits, which must be exactly read and write for the owner
    // and nothing for group or others.
    EXPECT_EQ(fs::status(folder / kWindowStateFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    // A fresh store has empty slots, so whatever it holds after loading came from the file.
    WindowStateStore reread;
    reread.load_window_state(folder.path());
    EXPECT_EQ(reread.snapshot(), store.snapshot());
}

// Saves may be merged, so the number of writes is only bounded: 200 requests give between 1 and
// 200 writes. What is fixed is the end result, the last width of the loop, 1199.
TEST(WindowStateStore, AWriterUnderLoadKeepsOnlyTheLatestState) {
    ScratchFolder folder;
    WindowStateStore store;
    store.set_window_state_folder(folder.path());
    for (std::uint32_t width = 1000; width < 1200; ++width) {
        store.large_size_slot.set(PhysicalSize{width, 700});
        store.save_window_state();
    }
    // Without this wait the file could still hold an earlier width, and the write count could
    // still change between the checks.
    store.writer().flush();
    EXPECT_LE(store.writer().writes_done(), 200u);
    EXPECT_GE(store.writer().writes_done(), 1u);
    auto read = parse_window_state(read_file(folder / kWindowStateFileName));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->large_size, (PhysicalSize{1199, 700}));
}

}  // namespace
}  // namespace vantrel::desktop
