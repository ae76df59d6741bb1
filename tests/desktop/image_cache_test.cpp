/*
 * Checks the image cache on a real folder, with a clock that the tests move by hand. Images go in
 * as Base64 text under a URL, land on disk as decoded files named by the URL's digest, and are
 * listed in manifest.json; the tests look at the files as well as at what the cache returns. The
 * clock drives both the purge by age at start-up and the choice of what leaves a full cache, so it
 * is advanced between calls. A restart is a second cache object whose init_image_cache reads the
 * same folder again.
 */
#include "desktop/image_cache.h"

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/base64.h"
#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The files of a folder, by name.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    // A folder not created yet counts as empty; directory_iterator would throw on it.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// An independent SHA-256: the system's sha256sum of the URL's bytes.
std::string sha256sum(const std::string& text) {
    // The text is passed as $0, so the shell does not interpret characters such as & and ? in a
    // URL, and printf %s adds no line break that would change the digest.
    auto result = testing::run_program({"sh", "-c", "printf %s \"$0\" | sha256sum", text});
    // The first 64 characters are the digest in hex; the rest of the line is sha256sum's name for
    // its input.
    return result.out.substr(0, 64);
}

class ImageCacheTest : public ::testing::Test {
protected:
    // The clock reads the caller's variable by reference, so changing it moves the time of a cache
    // already built. The variable must outlive the cache.
    ImageCache cache_at(std::int64_t& now, ImageCacheLimits limits = {}) {
        return ImageCache([&now] { return now; }, limits);
    }
    ScratchFolder root_;
    // Two levels below the scratch folder and not created here, so the cache has to make the
    // folders itself. The level between also gives a test room for a file just outside the cache.
    fs::path folder_ = root_ / "vantrel-desktop" / "images";
    std::int64_t now_ = 1'750'000'000;
};

TEST_F(ImageCacheTest, AStoredImageReadsBackUnderItsUrlsDigest) {
    ImageCache cache = cache_at(now_);
    ASSERT_TRUE(cache.init_image_cache(folder_));
    EXPECT_EQ(testing::permission_bits(folder_), 0700);

    const std::string url = "https://cdn.example/avatars/42.png?size=64";
    // 8 + 1000 + 3 = 1011 bytes, the size expected below. The zero bytes would cut the image short
    // wherever it was handled as a C string.
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1000, '\0') + "end";
    ASSERT_TRUE(cache.store_cached_image(folder_, url, app::base64_encode(bytes), "image/png"));

    const std::string file = sha256sum(url) + ".bin";
    // The name is checked against sha256sum and not only against the cache's own function, so an
    // error shared by writing and reading would still be seen.
    EXPECT_EQ(image_file_name(url), file);
    EXPECT_EQ(names_in(folder_), (std::set<std::string>{file, "manifest.json"}));
    EXPECT_EQ(testing::read_file(folder_ / file), bytes);
    EXPECT_EQ(testing::permission_bits(folder_ / file), 0600);
    EXPECT_EQ(testing::permission_bits(folder_ / "manifest.json"), 0600);

    auto image = cache.read_cached_image(folder_, url);
    ASSERT_TRUE(image);
    EXPECT_EQ(app::base64_decode(image->data), bytes);
    EXPECT_EQ(image->mime, "image/png");
    EXPECT_EQ(to_json(*image).dump(), R"({"data":")" + image->data + R"(","mime":"image/png"})");
    // The whole URL is the key, query included: a longer URL with the same beginning is not found.
    EXPECT_FALSE(cache.read_cached_image(folder_, url + "&other"));
    EXPECT_EQ(to_json(cache.image_cache_stats()).dump(), R"({"entry_count":1,"total_bytes":1011})");

    // The manifest's exact form: two-space indent, fields in order, no final line break.
    EXPECT_EQ(testing::read_file(folder_ / "manifest.json"),
              "{\n  \"entries\": {\n    \"" + url + "\": {\n      \"filename\": \"" + file +
                  "\",\n      \"mime\": \"image/png\",\n      \"fetched_at\": 1750000000,\n"
                  "      \"last_access_at\": 1750000000,\n      \"size_bytes\": 1011\n    }\n  }\n}");

    // Stored again: one file, one entry, the second store's times.
    now_ += 60;
    ASSERT_TRUE(cache.store_cached_image(folder_, url, app::base64_encode("new"), "image/webp"));
    auto index = parse_manifest(testing::read_file(folder_ / "manifest.json"));
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 1u);
    // The file name depends only on the URL, so the second store overwrites the first file. The
    // media type, both times and the size, now 3 bytes instead of 1011, are those of the new
    // image.
    EXPECT_EQ(index->at(url), (CacheEntry{file, "image/webp", 1'750'000'060, 1'750'000'060, 3}));
    EXPECT_EQ(testing::read_file(folder_ / file), "new");
}

// The manifest is exactly what the JSON library writes with a two-space
// indent, whatever the URLs and media types hold, and reads back the same.
TEST(ImageCacheManifestTest, TheManifestIsTheLibrarysPrettyJson) {
    for (std::size_t count : {0u, 1u, 3u}) {
        CacheIndex index;
        // Quotes, a backslash, control characters and non-ASCII letters: each is a place where
        // hand-written JSON could differ from the library's in what it escapes. The last URL needs
        // no escaping.
        const std::string urls[] = {"https://x/\"quoted\"\\?a=1&b=\u00e9t\u00e9", "https://x/\n\t\x01",
                                    "https://x/plain"};
        // The ordered form keeps the fields in the order they are added; the plain json type would
        // sort them by name, and the text would differ.
        nlohmann::ordered_json entries = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < count; ++i)
            index[urls[i]] = {image_file_name(urls[i]), "image/\"x\"", i, i + 1, 10 * i};
        // The entries are added in the index's own order and not in that of the array, because
        // manifest_text is compared character by character.
        for (const auto& [url, entry] : index) {
            entries[url] = {{"filename", entry.filename},
                            {"mime", entry.mime},
                            {"fetched_at", entry.fetched_at},
                            {"last_access_at", entry.last_access_at},
                            {"size_bytes", entry.size_bytes}};
        }
        SCOPED_TRACE(count);
        EXPECT_EQ(manifest_text(index), nlohmann::ordered_json({{"entries", entries}}).dump(2));
        EXPECT_EQ(parse_manifest(manifest_text(index)), index);
    }
}

TEST_F(ImageCacheTest, InvalidBase64IsRefusedWithNothingWritten) {
    ImageCache cache = cache_at(now_);
    // A length that is not a multiple of four, a character after the padding, too much padding,
    // and padding over bits that are not zero. In "YR==" the R stands for 010001, whose last four
    // bits belong to no byte; "YQ==", with 010000, is the valid spelling of "a".
    for (const std::string text : {"YQ=", "YQ=A", "YQ===", "YR=="}) {
        SCOPED_TRACE(text);
        auto stored = cache.store_cached_image(folder_, "https://x/" + text, text, "image/png");
        ASSERT_FALSE(stored);
        EXPECT_TRUE(stored.error().starts_with("invalid Base64: ")) << stored.error();
    }
    // The text is decoded before the folder is created, so a refused image leaves no trace on
    // disk.
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(cache.image_cache_stats().entry_count, 0u);
}

// 30 days from the store: one second older is purged at the next start,
// exactly 30 days old is kept.
TEST_F(ImageCacheTest, TheStartUpPurgesWhatIsOlderThanThirtyDays) {
    {
        ImageCache cache = cache_at(now_);
        // Stored without init_image_cache first: a store creates the folder it needs.
        ASSERT_TRUE(cache.store_cached_image(folder_, "old", app::base64_encode("o"), "image/png"));
        ++now_;
        ASSERT_TRUE(cache.store_cached_image(folder_, "kept", app::base64_encode("k"), "image/png"));
    }
    now_ += 2'592'000;  // "old" is now 2,592,001 s old, "kept" 2,592,000 s
    ImageCache restarted = cache_at(now_);
    ASSERT_TRUE(restarted.init_image_cache(folder_));
    EXPECT_FALSE(restarted.read_cached_image(folder_, "old"));
    EXPECT_TRUE(restarted.read_cached_image(folder_, "kept"));
    // The purge removes the image file too, and the manifest on disk is rewritten without the
    // entry, not only the index in memory.
    EXPECT_EQ(names_in(folder_), (std::set<std::string>{image_file_name("kept"), "manifest.json"}));
    auto index = parse_manifest(testing::read_file(folder_ / "manifest.json"));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->size(), 1u);
    EXPECT_TRUE(index->contains("kept"));

    // A clock before the epoch removes nothing for its age.
    std::int64_t before_epoch = -5;
    ImageCache confused = cache_at(before_epoch);
    ASSERT_TRUE(confused.init_image_cache(folder_));
    EXPECT_EQ(confused.image_cache_stats().entry_count, 1u);
}

// Over the size cap the least recently used leave first; reading counts as
// a use. An image larger than the whole cache is refused.
TEST_F(ImageCacheTest, TheLeastRecentlyUsedLeaveWhenTheCacheIsFull) {
    // With a cap of 1000 bytes two blocks of 400 fit, 800 in all; a third would make 1200, so one
    // has to leave.
    ImageCache cache = cache_at(now_, {kImageCacheMaxAgeSecs, 1000});
    const std::string block = app::base64_encode(std::string(400, 'x'));
    ASSERT_TRUE(cache.store_cached_image(folder_, "a", block, "image/png"));
    ++now_;
    ASSERT_TRUE(cache.store_cached_image(folder_, "b", block, "image/png"));
    ++now_;
    // Without this read "a" would be the oldest. Counted from the start, the last uses are now "b"
    // at 1 s and "a" at 2 s, so storing "c" at 3 s pushes out "b".
    ASSERT_TRUE(cache.read_cached_image(folder_, "a"));
    ++now_;
    ASSERT_TRUE(cache.store_cached_image(folder_, "c", block, "image/png"));
    EXPECT_TRUE(cache.read_cached_image(folder_, "a"));
    EXPECT_FALSE(cache.read_cached_image(folder_, "b"));
    EXPECT_TRUE(cache.read_cached_image(folder_, "c"));
    EXPECT_FALSE(fs::exists(folder_ / image_file_name("b")));
    EXPECT_EQ(to_json(cache.image_cache_stats()).dump(), R"({"entry_count":2,"total_bytes":800})");

    auto too_large = cache.store_cached_image(folder_, "huge", app::base64_encode(std::string(1001, 'h')), "image/png");
    ASSERT_FALSE(too_large);
    // The size that counts is that of the decoded image, 1001 bytes, not that of its longer Base64
    // text.
    EXPECT_EQ(too_large.error(), "image too large for the cache: 1001 bytes (at most 1000)");
    EXPECT_FALSE(fs::exists(folder_ / image_file_name("huge")));
    // The refusal comes before any eviction: an image that can never fit does not cost the others
    // their place.
    EXPECT_EQ(cache.image_cache_stats().entry_count, 2u);
    // Exactly the cap fits (and pushes the others out).
    ASSERT_TRUE(cache.store_cached_image(folder_, "full", app::base64_encode(std::string(1000, 'f')), "image/png"));
    EXPECT_TRUE(cache.read_cached_image(folder_, "full"));
    // To make room for 1000 bytes both remaining images have to leave, so one store can evict more
    // than one entry.
    EXPECT_EQ(to_json(cache.image_cache_stats()).dump(), R"({"entry_count":1,"total_bytes":1000})");
}

// A manifest that is not exactly ours gives an empty cache; none of its
// file names is ever opened or deleted, so nothing outside the folder is
// touched. Image files nothing lists, and a half-written manifest, go.
TEST_F(ImageCacheTest, TheStartUpTrustsOnlyAManifestOfItsOwn) {
    const std::string good_file = image_file_name("https://x/good");
    // The size is passed as text, so that the manifests can hold values such as -1 and 1.5 that a
    // size field could not.
    const auto entry = [](const std::string& filename, const std::string& size) {
        return R"({"filename": ")" + filename + R"(", "mime": "image/png", "fetched_at": 0, "last_access_at": 0,)" +
               R"( "size_bytes": )" + size + "}";
    };
    // Each manifest breaks one rule: a name that leads out of the folder, a name that is not the
    // digest of its URL, a negative size, a fractional one, a missing size, a list in place of the
    // entries object, and text that is not JSON.
    const std::string invalid[] = {
        R"({"entries": {"https://x/victim": )" + entry("../victim", "1") + "}}",
        R"({"entries": {"https://x/other": )" + entry(good_file, "1") + "}}",  // another URL's file
        R"({"entries": {"https://x/good": )" + entry(good_file, "-1") + "}}",
        R"({"entries": {"https://x/good": )" + entry(good_file, "1.5") + "}}",
        R"({"entries": {"https://x/good": {"filename": ")" + good_file +
            R"(", "mime": "m", "fetched_at": 0, "last_access_at": 0}}})",
        R"({"entries": []})",
        "not json",
    };
    for (const auto& manifest : invalid) {
        SCOPED_TRACE(manifest);
        fs::create_directories(folder_);
        // Exactly where "../victim" leads from the images folder.
        testing::write_file(root_ / "vantrel-desktop" / "victim", "keep me");
        testing::write_file(folder_ / "manifest.json", manifest);
        testing::write_file(folder_ / good_file, "g");
        // The listed times are 0, so an accepted entry would be purged and its file deleted. That
        // is what makes the surviving victim a proof that its name was never used.
        std::int64_t long_after = now_ + 10 * 2'592'000;  // everything listed would be purged
        ImageCache cache = cache_at(long_after);
        ASSERT_TRUE(cache.init_image_cache(folder_));
        EXPECT_EQ(cache.image_cache_stats().entry_count, 0u);
        EXPECT_EQ(testing::read_file(root_ / "vantrel-desktop" / "victim"), "keep me");
        EXPECT_FALSE(fs::exists(folder_ / good_file));  // unlisted now
    }

    // A valid manifest: its files stay; an orphan image, a left temporary
    // manifest go; files of other kinds are left alone.
    testing::write_file(folder_ / "manifest.json", R"({"entries": {"https://x/good": )" + entry(good_file, "1") + "}}");
    testing::write_file(folder_ / good_file, "g");
    // The name has the form of an image file, 64 hex digits and ".bin", so the clean-up counts it
    // as a left image; notes.txt does not have that form and stays.
    testing::write_file(folder_ / (std::string(64, 'a') + ".bin"), "orphan");
    testing::write_file(folder_ / "manifest.json.tmp", "{");
    testing::write_file(folder_ / "notes.txt", "mine");
    // 100 seconds after the listed time of 0, so the entry is not removed for its age.
    std::int64_t soon = 100;
    ImageCache fresh = cache_at(soon);
    ASSERT_TRUE(fresh.init_image_cache(folder_));
    EXPECT_EQ(names_in(folder_), (std::set<std::string>{good_file, "manifest.json", "notes.txt"}));
    auto image = fresh.read_cached_image(folder_, "https://x/good");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data, app::base64_encode("g"));
}

TEST_F(ImageCacheTest, ClearingRemovesWhatTheIndexListsAndTheManifest) {
    ImageCache cache = cache_at(now_);
    cache.clear_image_cache(folder_);  // nothing loaded yet: fine
    ASSERT_TRUE(cache.store_cached_image(folder_, "a", app::base64_encode("1"), "image/png"));
    ASSERT_TRUE(cache.store_cached_image(folder_, "b", app::base64_encode("22"), "image/png"));
    testing::write_file(folder_ / "notes.txt", "mine");
    fs::remove(folder_ / image_file_name("b"));
    EXPECT_FALSE(cache.read_cached_image(folder_, "b"));  // gone by hand: nothing, still counted
    // 1 + 2 bytes: a read that finds no file leaves the entry and its size in the index.
    EXPECT_EQ(cache.image_cache_stats().total_bytes, 3u);

    cache.clear_image_cache(folder_);
    // Clearing goes by the index and does not stop at the file of "b", which is already gone. A
    // file that the index does not list is left in place.
    EXPECT_EQ(names_in(folder_), (std::set<std::string>{"notes.txt"}));
    EXPECT_EQ(to_json(cache.image_cache_stats()).dump(), R"({"entry_count":0,"total_bytes":0})");
    EXPECT_FALSE(cache.read_cached_image(folder_, "a"));
}

// On a full file system the store fails with the system's text, leaves no
// part of the image behind, and what was cached before stays readable.
TEST_F(ImageCacheTest, AStoreOnAFullFileSystemFailsAndKeepsTheCache) {
    // Runs in a child process because the mount namespace is changed for the whole process. The
    // child hands back a text, empty for success, since a failed expectation in it would not be
    // counted in the parent.
    const std::string failure = testing::text_from_child([&]() -> std::string {
        // The order matters: first a mount namespace of its own, then the mounts made private so
        // that nothing spreads to the system's, and only then the small file system over the
        // scratch folder.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", root_.path().c_str(), "tmpfs", 0, "size=1m") != 0)
            return "skip";
        ImageCache cache = cache_at(now_);
        if (!cache.init_image_cache(folder_)) return "init failed";
        if (!cache.store_cached_image(folder_, "small", app::base64_encode(std::string(10'000, 's')), "image/png"))
            return "the small store failed";
        // 2 << 20 is 2,097,152 bytes, twice what the 1 MiB file system holds; the 10,000 bytes
        // stored before it fit easily.
        auto stored = cache.store_cached_image(folder_, "big", app::base64_encode(std::string(2 << 20, 'b')),
                                               "image/png");
        if (stored) return "the big store succeeded";
        if (stored.error() != "No space left on device (os error 28)") return "wrong text: " + stored.error();
        if (fs::exists(folder_ / image_file_name("big"))) return "a part of the big image is left";
        auto small = cache.read_cached_image(folder_, "small");
        if (!small || small->data != app::base64_encode(std::string(10'000, 's'))) return "the small image is lost";
        // A second cache reads the manifest from disk, so this also shows that the failed store
        // left a manifest that can still be read.
        ImageCache restarted = cache_at(now_);
        if (!restarted.init_image_cache(folder_) || !restarted.read_cached_image(folder_, "small"))
            return "the small image is lost after a restart";
        return "";
    });
    // Unsharing and mounting need rights that a test run may lack; that says nothing about the
    // cache, so the test is skipped and not failed.
    if (failure == "skip") GTEST_SKIP() << "no permission to mount a small file system";
    EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace vantrel::desktop
