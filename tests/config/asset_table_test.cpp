// The embedded table of the test folder: every file at its entry, decoded
// byte for byte; misses that cost nothing; the scripts' hashes against the
// openssl tool; broken streams that count as missing.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "config/embedded_assets.h"
#include "support/fixture_dist.h"

namespace {

// Counts the allocations of this thread while switched on.
thread_local bool counting_allocations = false;
// The counter grows only while the switch is on and is not reset by the allocator; a test sets it
// to zero before each stretch it measures.
thread_local std::size_t allocation_count = 0;

// The replaced operator new forms below all end here. The plain forms pass alignment 0, which
// takes the malloc branch, as does any alignment malloc already guarantees.
void* counted_allocation(std::size_t size, std::size_t alignment) {
    if (counting_allocations) ++allocation_count;
    // malloc(0) may return null, which would look like exhausted memory, so that branch asks for
    // one byte. The other branch rounds the size up to a multiple of the alignment: 100 bytes at
    // 64 become (100 + 63) / 64 * 64 = 128.
    void* memory = alignment <= alignof(std::max_align_t)
                       ? std::malloc(size == 0 ? 1 : size)
                       : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    // A throwing operator new must not return null, so failure leaves as an exception here; the
    // nothrow forms turn it back into a null pointer.
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

// This replaces the global operator for the whole test program. The default new[] calls it too, so
// arrays are counted as well.
void* operator new(std::size_t size) { return counted_allocation(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted_allocation(size, static_cast<std::size_t>(alignment));
}
// free() takes memory from both malloc and aligned_alloc, so the delete forms need neither the
// size nor the alignment.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
// The nothrow forms too (std::stable_sort's buffer uses them): left to the
// sanitizer's own allocator, their memory would come back here to free().
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The function is noexcept: an exception that got past this block would end the program.
    try {
        return counted_allocation(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// A nothrow new expression calls this form when the constructor throws after the memory was
// obtained.
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

namespace vantrel::config {
namespace {

using testing::fixture_dist_files;
using testing::TableVariant;

const AssetTable& table() { return embedded_asset_table(); }

// Recomputes each entry's place from the hash functions and compares it with what the lookup
// returns, so the table's layout and the lookup are checked against each other.
TEST(AssetTableTest, EveryFileOfTheFolderIsFoundAtItsEntryAndDecodesToItsBytes) {
    const auto files = fixture_dist_files();
    ASSERT_GE(files.size(), 13u);
    // With the loop below, which finds each path under its own name, equal counts leave no room
    // for an entry that no file stands behind.
    EXPECT_EQ(table().assets.entries.size(), files.size());
    for (const auto& [path, bytes] : files) {
        const AssetEntry* entry = find_asset_entry(table(), path);
        ASSERT_NE(entry, nullptr) << path;
        // The path's hash first picks a displacement, then hash and displacement together pick the
        // entry. The comparison is by address: an equal entry at another index would fail.
        const PathHash hash = hash_path(table().assets.key, path);
        const Displacement& displacement =
            table().assets.displacements[displacement_slot(hash, table().assets.displacements.size())];
        EXPECT_EQ(entry, &table().assets.entries[entry_index(hash, displacement, table().assets.entries.size())]);
        EXPECT_EQ(entry->path, path);
        EXPECT_EQ(find_asset(table(), path), bytes) << path;
    }
}

// A stream's first bits give its window: a set bit, then 5 (17 + 5 = 22).
TEST(AssetTableTest, EveryStreamUsesAWindowOf22Bits) {
    for (const AssetEntry& entry : table().assets.entries) {
        ASSERT_FALSE(entry.data.empty()) << entry.path;
        // Bits are read from the lowest up. 0x0b is 1011 in binary: the lowest bit is the set one,
        // and the three above it, 101, are the 5.
        EXPECT_EQ(entry.data[0] & 0x0f, 0x0b) << entry.path;
    }
}

TEST(AssetTableTest, AMissAllocatesNothing) {
    // The counter sees this thread's allocations.
    allocation_count = 0;
    // Proves first that the counter works. The string object alone is one allocation, so a count
    // of zero here would mean the replaced operators are not in use and the zeros below would
    // prove nothing.
    counting_allocations = true;
    auto* probe = new std::string(100, 'x');
    counting_allocations = false;
    delete probe;
    ASSERT_GE(allocation_count, 1u);

    // The strings are built before counting starts. "/img/icon.png" has 13 characters, so the
    // explicit length 14 keeps the NUL at the end; without it the path would be the real one and a
    // hit.
    const std::vector<std::string> misses = {
        "/IMG/icon.png",
        "/img/icon.png/",
        "img/icon.png",
        "/nope",
        "",
        "/index.htm",
        std::string("/img/icon.png\0", 14),
        "/../index.html",
        std::string(4096, 'a'),
    };
    for (const std::string& path : misses) {
        allocation_count = 0;
        counting_allocations = true;
        const AssetEntry* entry = find_asset_entry(table(), path);
        const PageHashes* page = find_page_hashes(table(), path);
        // Only the bool is kept, and the expectations wait until the switch is off, so that
        // nothing the test macros allocate is counted.
        const bool found = find_asset(table(), path).has_value();
        counting_allocations = false;
        EXPECT_EQ(entry, nullptr) << path;
        EXPECT_EQ(page, nullptr) << path;
        EXPECT_FALSE(found) << path;
        EXPECT_EQ(allocation_count, 0u) << path;
    }
}

// Lets the openssl tool compute the digest independently of the code under test, then wraps its
// base64 text in the form a policy source has, quotes included.
std::string openssl_hash_source(const std::filesystem::path& file) {
    const std::string command = "openssl dgst -sha256 -binary '" + file.string() + "' | base64";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    // A pipe that could not be opened yields -1 and fails here. Otherwise the status is the
    // shell's, normally that of base64, the last command of the pipeline.
    EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0) << command;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return "'sha256-" + out + "'";
}

// One hash per script, in the order of the script paths without regard to
// case ("/assets/index-…" before "/assets/Vendor-…", unlike byte order).
TEST(AssetTableTest, TheScriptHashesAreTheOpensslDigestsInCaseInsensitivePathOrder) {
    const std::vector<std::string> scripts = {"/assets/index-3f9a1c2e.js", "/assets/Vendor-7b4d2e81.js"};
    ASSERT_EQ(table().script_hashes.size(), scripts.size());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(table().script_hashes[i].kind, HashKind::Script);
        // The leading "/" is cut off because joining a path with an absolute one would discard the
        // fixture folder.
        EXPECT_EQ(table().script_hashes[i].source, openssl_hash_source(testing::kFixtureDist / scripts[i].substr(1)));
        // 8 characters for the quote and "sha256-", 44 for the base64 of 32 bytes, and 1 for the
        // closing quote make 53.
        EXPECT_EQ(table().script_hashes[i].source.size(), 53u);
    }
}

TEST(AssetTableTest, EachPageIsAdmittedTheTableScriptsAndItsOwnNone) {
    for (const std::string page : {"/index.html", "/help/index.html"}) {
        const PageHashes* own = find_page_hashes(table(), page);
        ASSERT_NE(own, nullptr) << page;
        EXPECT_TRUE(own->hashes.empty());
    }
    // A script is in the table but has no page record, so being an asset is not enough.
    EXPECT_EQ(find_page_hashes(table(), "/assets/index-3f9a1c2e.js"), nullptr);
    // The second path has no page record and still gets the table's hashes: they do not depend on
    // the page being known.
    for (const std::string page : {"/index.html", "/nope.html"}) {
        const std::vector<ScriptHash> hashes = page_script_hashes(table(), page);
        ASSERT_EQ(hashes.size(), table().script_hashes.size());
        for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(hashes[i].source, table().script_hashes[i].source);
    }
}

TEST(AssetTableTest, AStreamThatDoesNotDecodeIsMissingAndReportedOncePerPath) {
    const AssetEntry& css = *find_asset_entry(table(), "/assets/index-5c8e0a9d.css");
    const std::string whole(reinterpret_cast<const char*>(css.data.data()), css.data.size());
    // The last case holds the complete stream and one byte more, so decoding must also check that
    // the input was used up.
    const struct {
        const char* name;
        std::string stream;
    } broken[] = {
        {"empty", ""},
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"garbage", std::string(300, '\xa5')},
        {"followed by other bytes", whole + "x"},
    };
    // Each case starts from a new variant, and another asset must still decode: one broken stream
    // does not spoil its neighbours.
    for (const auto& [name, stream] : broken) {
        TableVariant variant(table());
        variant.with_stream("/assets/index-5c8e0a9d.css", stream);
        EXPECT_FALSE(find_asset(variant.table(), "/assets/index-5c8e0a9d.css").has_value()) << name;
        EXPECT_TRUE(find_asset(variant.table(), "/img/icon.png").has_value()) << name;
    }

    TableVariant variant(table());
    variant.with_stream("/img/avatar.jpg", "not brotli at all");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(find_asset(variant.table(), "/img/avatar.jpg").has_value());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/img/avatar.jpg"), std::string::npos) << said;
    // The first line break is the last character, so three lookups wrote one line. Empty output
    // would also satisfy this, as npos equals size() - 1 for size 0; the line above rules that
    // out.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// Both the entries and the displacements are empty here, so the lookups must cope with a count of
// zero where they otherwise choose an index.
TEST(AssetTableTest, AnEmptyTableFindsNothing) {
    const AssetTable empty{};
    EXPECT_EQ(find_asset_entry(empty, "/index.html"), nullptr);
    EXPECT_FALSE(find_asset(empty, "/index.html").has_value());
    EXPECT_TRUE(page_script_hashes(empty, "/index.html").empty());
}

}  // namespace
}  // namespace vantrel::config
