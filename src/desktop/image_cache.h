#pragma once
// The page's image cache: one file per image, named by the SHA-256 of its
// URL, plus "manifest.json" listing them; bounded by age (30 days after the
// store) and by total size (200 MiB, the least recently used leave first).
//
// The index in memory is the only thing consulted: a file the index does not
// list is neither served nor deleted. Only files named sha256(url) + ".bin"
// are ever read or removed, so nothing a manifest says can reach outside
// the cache folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::desktop {

inline constexpr std::uint64_t kImageCacheMaxAgeSecs = 2'592'000;  // 30 days
inline constexpr std::uint64_t kImageCacheMaxBytes = 209'715'200;  // 200 MiB

struct CacheEntry {
    std::string filename;
    std::string mime;
    std::uint64_t fetched_at = 0;
    std::uint64_t last_access_at = 0;
    std::uint64_t size_bytes = 0;
    bool operator==(const CacheEntry&) const = default;
};

// URL → entry.
using CacheIndex = std::map<std::string, CacheEntry>;

// The reply of a read: the bytes in Base64 and the stored media type.
struct CachedImage {
    std::string data;
    std::string mime;
};
nlohmann::ordered_json to_json(const CachedImage& image);

struct ImageCacheStats {
    std::uint64_t entry_count = 0;
    std::uint64_t total_bytes = 0;
};
nlohmann::ordered_json to_json(const ImageCacheStats& stats);

// The system clock in whole seconds since the Unix epoch; negative before it.
using WallClockSeconds = std::function<std::int64_t()>;
WallClockSeconds system_wall_clock();

// The cache folder: the user's cache folder + "vantrel-desktop/images", or
// "no cache dir available on this platform". Does not create it.
std::expected<std::filesystem::path, std::string> image_cache_dir();

// The image file's name for a URL: 64 lower-case hexadecimal digits of the
// SHA-256 of its bytes, then ".bin".
std::string image_file_name(std::string_view url);

// The manifest's text for an index (two-space indent, no final line break),
// and the index a manifest's text describes; nothing when it is not a valid
// manifest (an entry lacking a key, a negative number, a file name that is
// not its URL's).
std::string manifest_text(const CacheIndex& index);
std::optional<CacheIndex> parse_manifest(std::string_view text);

// The bounds of the cache (tests use smaller ones).
struct ImageCacheLimits {
    std::uint64_t max_age_secs = kImageCacheMaxAgeSecs;
    std::uint64_t max_bytes = kImageCacheMaxBytes;
};

class ImageCache {
public:
    explicit ImageCache(WallClockSeconds clock = system_wall_clock(), ImageCacheLimits limits = {})
        : clock_(std::move(clock)), limits_(limits) {}

    // The start-up load: makes the folder when missing, reads the manifest
    // (an unreadable or invalid one gives an empty cache), removes image
    // files it does not list and a left temporary manifest, purges what is
    // too old, saves the manifest when that removed entries, and installs
    // the index. On failure the index stays as it was.
    std::expected<void, std::string> init_image_cache(const std::filesystem::path& folder);

    // The image stored under `url`, or nothing (not listed, file gone or cut
    // short). A hit becomes the most recently used, in memory.
    std::optional<CachedImage> read_cached_image(const std::filesystem::path& folder, const std::string& url);

    // Stores an image given as strict Base64. Nothing is written when the
    // text is not valid Base64 or the image alone is larger than the cache.
    std::expected<void, std::string> store_cached_image(const std::filesystem::path& folder, const std::string& url,
                                                        std::string_view data_base64, const std::string& mime);

    // Deletes every listed file and the manifest; the index stays, empty.
    void clear_image_cache(const std::filesystem::path& folder);

    ImageCacheStats image_cache_stats() const;

private:
    std::uint64_t now_for_stamps() const;
    // Removes what is too old, then the least recently used while the total
    // is over the cap; deletes their files. The number of entries removed.
    std::size_t evict_image_cache(const std::filesystem::path& folder, CacheIndex& index) const;

    WallClockSeconds clock_;
    ImageCacheLimits limits_;
    mutable std::mutex mutex_;
    std::optional<CacheIndex> index_;
};

std::expected<void, std::string> save_image_cache_manifest(const std::filesystem::path& folder,
                                                           const CacheIndex& index);

// The start-up step: loads the cache of image_cache_dir() into `cache` and
// prints its figures; a failure is printed and leaves the cache unloaded,
// without a folder nothing happens.
void load_image_cache_at_startup(ImageCache& cache);

}  // namespace vantrel::desktop
