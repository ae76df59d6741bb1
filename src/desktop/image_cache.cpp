/*
 * Keeps images on disk under names derived from their URLs and answers reads from an index in
 * memory. A store decodes and writes the image first, then, under the mutex, lists it, evicts what
 * exceeds the limits and rewrites the manifest; a read checks the index before it opens a file.
 * Start-up rebuilds the index from the manifest, deletes image files it does not list and installs
 * the result as the last step. Until a load or a store has created the index, reads find nothing
 * and the figures are zero.
 */
#include "desktop/image_cache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <tuple>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "app/base64.h"
#include "app/console.h"
#include "app/json_reading.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vantrel::desktop {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kManifestName = "manifest.json";
// Start-up looks for this same name to delete a leftover, so the save and the clean-up must agree
// on it.
constexpr std::string_view kManifestTemporaryName = "manifest.json.tmp";
constexpr std::string_view kImageSuffix = ".bin";

// A manifest larger than this is not one the cache wrote (5,000 entries
// take about 1.5 MB).
constexpr std::size_t kManifestReadLimit = 256u << 20;

std::string file_error_text(const platform::FileError& error) { return error.text(); }

// Creates the folder when it is not there (0700, with its parents).
std::expected<void, std::string> ensure_folder(const fs::path& folder) {
    if (platform::file_status(folder)) return {};
    auto made = platform::create_private_dirs(folder);
    if (!made) return std::unexpected(file_error_text(made.error()));
    return {};
}

// Accepts only a non-negative JSON integer: -1 and 1.0 are both refused. `value` is left untouched
// on failure.
bool read_unsigned(const Json& entry, std::string_view key, std::uint64_t& value) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_unsigned()) return false;
    value = it->get<std::uint64_t>();
    return true;
}

bool read_text(const Json& entry, std::string_view key, std::string& value) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return false;
    value = it->get<std::string>();
    return true;
}

// All five fields are required, while additional keys are ignored.
std::optional<CacheEntry> entry_from_json(const std::string& url, const Json& json) {
    if (!json.is_object()) return std::nullopt;
    CacheEntry entry;
    if (!read_text(json, "filename", entry.filename) || !read_text(json, "mime", entry.mime) ||
        !read_unsigned(json, "fetched_at", entry.fetched_at) ||
        !read_unsigned(json, "last_access_at", entry.last_access_at) ||
        !read_unsigned(json, "size_bytes", entry.size_bytes))
        return std::nullopt;
    // The file of an entry is always its URL's: a manifest naming any other
    // file (another folder's, say) is not ours.
    if (entry.filename != image_file_name(url)) return std::nullopt;
    return entry;
}

}  // namespace

Json to_json(const CachedImage& image) { return Json{{"data", image.data}, {"mime", image.mime}}; }

Json to_json(const ImageCacheStats& stats) {
    return Json{{"entry_count", stats.entry_count}, {"total_bytes", stats.total_bytes}};
}

WallClockSeconds system_wall_clock() {
    return [] {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        // floor rounds towards the past, so half a second before the epoch gives -1. A plain cast
        // would give 0 and hide that the clock is before it.
        return static_cast<std::int64_t>(std::chrono::floor<std::chrono::seconds>(since_epoch).count());
    };
}

std::expected<fs::path, std::string> image_cache_dir() {
    auto cache = platform::user_cache_folder();
    if (!cache) return std::unexpected(std::string("no cache dir available on this platform"));
    return *cache / "vantrel-desktop" / "images";
}

std::string image_file_name(std::string_view url) {
    // Large enough for whichever digest OpenSSL offers; SHA-256 sets `length` to 32, which makes a
    // name of 64 digits plus the 4-character suffix.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr);
    std::string name;
    name.reserve(length * 2 + kImageSuffix.size());
    // The padding keeps two digits per byte: 0x0a becomes "0a". Without it, different digests
    // could give the same name.
    for (unsigned int i = 0; i < length; ++i) name += fmt::format("{:02x}", digest[i]);
    name += kImageSuffix;
    return name;
}

std::string manifest_text(const CacheIndex& index) {
    // Written out directly (a JSON tree of 5,000 entries costs more than the
    // rest of a store); the texts are quoted and escaped by the JSON library.
    const auto quoted = [](const std::string& text) { return Json(text).dump(); };
    // The general form below would leave a line break between the braces of an empty object.
    if (index.empty()) return "{\n  \"entries\": {}\n}";
    std::string text = "{\n  \"entries\": {";
    // An estimate per entry to limit reallocations, not a bound: longer URLs simply make the
    // string grow.
    text.reserve(index.size() * 300);
    bool first = true;
    for (const auto& [url, entry] : index) {
        fmt::format_to(std::back_inserter(text),
                       "{}\n    {}: {{\n      \"filename\": {},\n      \"mime\": {},\n      \"fetched_at\": {},\n"
                       "      \"last_access_at\": {},\n      \"size_bytes\": {}\n    }}",
                       first ? "" : ",", quoted(url), quoted(entry.filename), quoted(entry.mime), entry.fetched_at,
                       entry.last_access_at, entry.size_bytes);
        first = false;
    }
    text += "\n  }\n}";
    return text;
}

// All or nothing: one invalid entry rejects the whole manifest. init_image_cache then starts from
// an empty index and removes the image files as unlisted.
std::optional<CacheIndex> parse_manifest(std::string_view text) {
    auto document = app::parse_json_document(text);
    if (!document || !document->is_object()) return std::nullopt;
    auto entries = document->find("entries");
    if (entries == document->end() || !entries->is_object()) return std::nullopt;
    CacheIndex index;
    for (const auto& [url, json] : entries->items()) {
        auto entry = entry_from_json(url, json);
        if (!entry) return std::nullopt;
        index.emplace(url, std::move(*entry));
    }
    return index;
}

std::expected<void, std::string> save_image_cache_manifest(const fs::path& folder, const CacheIndex& index) {
    auto saved = platform::replace_file_atomically(folder / kManifestName, manifest_text(index),
                                                   folder / kManifestTemporaryName);
    if (!saved) return std::unexpected(file_error_text(saved.error()));
    return {};
}

// Stamps are unsigned, so a clock set before 1970 is stored as 0 instead of wrapping to a huge
// time.
std::uint64_t ImageCache::now_for_stamps() const {
    const std::int64_t now = clock_();
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// Takes no lock itself: a caller passing the shared index must already hold the mutex, as
// store_cached_image does, while start-up passes a local one. The caller also has to save the
// manifest afterwards.
std::size_t ImageCache::evict_image_cache(const fs::path& folder, CacheIndex& index) const {
    std::size_t removed = 0;
    const std::int64_t now = clock_();
    // With a clock before the epoch the age pass is skipped. Cast to unsigned, -1 would become an
    // enormous time and nearly everything would look expired.
    if (now >= 0) {
        const auto now_secs = static_cast<std::uint64_t>(now);
        for (auto it = index.begin(); it != index.end();) {
            // A store time in the future, after the clock was set back, counts as age 0; the
            // unsigned subtraction would otherwise wrap and expire the entry.
            const std::uint64_t age = now_secs > it->second.fetched_at ? now_secs - it->second.fetched_at : 0;
            // Strictly greater: with the default limit an entry aged exactly 2,592,000 seconds
            // stays, and one second more removes it.
            if (age > limits_.max_age_secs) {
                platform::remove_quietly(folder / image_file_name(it->first));
                // erase returns the next entry, so the loop advances itself only in the other
                // branch.
                it = index.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
    }

    std::uint64_t total = 0;
    for (const auto& [url, entry] : index) total += entry.size_bytes;
    if (total <= limits_.max_bytes) return removed;

    // Erasing from a std::map leaves iterators to its other entries valid, so the sorted list can
    // be used while entries are removed.
    std::vector<CacheIndex::iterator> by_use;
    by_use.reserve(index.size());
    for (auto it = index.begin(); it != index.end(); ++it) by_use.push_back(it);
    // Oldest use first; equal times in the index's order of URLs.
    std::sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) {
        return std::tie(a->second.last_access_at, a->first) < std::tie(b->second.last_access_at, b->first);
    });
    for (auto it : by_use) {
        // Tested before each removal, so no more leaves than needed. With a cap of 200 and sizes
        // 90, 80 and 70, oldest use first, the total of 240 drops to 150 after the first and the
        // loop stops.
        if (total <= limits_.max_bytes) break;
        // The minimum keeps the unsigned total from going below zero and wrapping.
        total -= std::min(total, it->second.size_bytes);
        platform::remove_quietly(folder / image_file_name(it->first));
        index.erase(it);
        ++removed;
    }
    return removed;
}

std::expected<void, std::string> ImageCache::init_image_cache(const fs::path& folder) {
    if (auto made = ensure_folder(folder); !made) return made;

    // Built aside and installed at the end, so the early returns on failure leave the current
    // index unchanged.
    CacheIndex index;
    // A missing manifest, as on a first run, and an unreadable one are handled alike: the index
    // stays empty and no error is returned.
    if (auto text = platform::read_whole_file(folder / kManifestName, kManifestReadLimit)) {
        if (auto parsed = parse_manifest(*text)) index = std::move(*parsed);
    }

    // What no entry lists is left over from a crash or an invalid manifest:
    // image files nothing will ever serve, and a half-written manifest.
    if (auto names = platform::folder_entries(folder)) {
        std::unordered_set<std::string> listed;
        // parse_manifest has already checked that these names match their URLs, so they can be
        // compared directly with the names in the folder.
        for (const auto& [url, entry] : index) listed.insert(entry.filename);
        for (const auto& path : *names) {
            const std::string name = path.filename().string();
            if (name == kManifestTemporaryName) {
                platform::remove_quietly(path);
                continue;
            }
            if (name.ends_with(kImageSuffix) && !listed.contains(name)) platform::remove_quietly(path);
        }
    }

    // The count covers both passes, entries over the size cap as well as those past their age.
    const std::size_t removed = evict_image_cache(folder, index);
    if (removed > 0) {
        app::print_out(fmt::format("[IMAGE-CACHE] Purgé {} entrées expirées au démarrage", removed));
        if (auto saved = save_image_cache_manifest(folder, index); !saved) return saved;
    }

    std::lock_guard lock(mutex_);
    index_ = std::move(index);
    return {};
}

std::optional<CachedImage> ImageCache::read_cached_image(const fs::path& folder, const std::string& url) {
    // Held through the file read as well, so an eviction by a store or a clear cannot delete the
    // file in between.
    std::lock_guard lock(mutex_);
    if (!index_) return std::nullopt;
    auto it = index_->find(url);
    if (it == index_->end()) return std::nullopt;
    // A file of another length than stored (cut short by a crash right
    // after its store, or changed by hand) is not the image that was stored.
    auto file = platform::InputFile::open(folder / image_file_name(url));
    if (!file || file->size() != it->second.size_bytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(file->size());
    auto read = platform::read_up_to(file->fd(), bytes);
    // Fewer bytes than the size just checked means the file changed or ended early, so it is
    // treated as a miss.
    if (!read || *read != bytes.size()) return std::nullopt;
    // Only memory changes here; the new time reaches the disk when a later store saves the
    // manifest. Use since the last save is therefore forgotten at exit.
    it->second.last_access_at = now_for_stamps();
    return CachedImage{app::base64_encode(bytes), it->second.mime};
}

std::expected<void, std::string> ImageCache::store_cached_image(const fs::path& folder, const std::string& url,
                                                                std::string_view data_base64, const std::string& mime) {
    // Too large to keep is refused before anything is decoded or written.
    if (auto size = app::base64_decoded_size(data_base64); size && *size > limits_.max_bytes)
        return std::unexpected(
            fmt::format("image too large for the cache: {} bytes (at most {})", *size, limits_.max_bytes));
    // Decoding comes before the folder and the file are touched, so invalid text leaves the disk
    // as it was.
    auto bytes = app::base64_decode(data_base64);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto made = ensure_folder(folder); !made) return made;

    CacheEntry entry;
    entry.filename = image_file_name(url);
    if (auto written = platform::write_private_file(folder / entry.filename, *bytes); !written) {
        // What part of the image reached the disk is of no use to anyone.
        platform::remove_quietly(folder / entry.filename);
        return std::unexpected(file_error_text(written.error()));
    }
    entry.mime = mime;
    // A new image counts as just used, so the size pass below reaches less recently used ones
    // first.
    entry.fetched_at = entry.last_access_at = now_for_stamps();
    entry.size_bytes = bytes->size();

    std::lock_guard lock(mutex_);
    // A store also works when no index was loaded: it begins with an empty one.
    if (!index_) index_.emplace();
    // Storing a URL again replaces its entry. The file name depends only on the URL, so the new
    // bytes have gone to the same file and no old one is left behind.
    index_->insert_or_assign(url, std::move(entry));
    // Evicting before saving keeps the manifest from listing files that were just deleted. Neither
    // call takes the mutex, which is not recursive and is already held here.
    evict_image_cache(folder, *index_);
    return save_image_cache_manifest(folder, *index_);
}

void ImageCache::clear_image_cache(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    if (index_) {
        // Goes by the index, so files it does not list remain until the next start-up clean-up.
        for (const auto& [url, entry] : *index_) platform::remove_quietly(folder / image_file_name(url));
        index_->clear();
    }
    // Done even when no index was loaded, so the next start-up does not bring the old entries
    // back.
    platform::remove_quietly(folder / kManifestName);
}

ImageCacheStats ImageCache::image_cache_stats() const {
    std::lock_guard lock(mutex_);
    ImageCacheStats stats;
    if (!index_) return stats;
    stats.entry_count = index_->size();
    // Added up afresh on each call from the recorded sizes, without looking at the files.
    for (const auto& [url, entry] : *index_) stats.total_bytes += entry.size_bytes;
    return stats;
}

void load_image_cache_at_startup(ImageCache& cache) {
    auto folder = image_cache_dir();
    // No cache folder on this system is not treated as an error: the program goes on without a
    // loaded cache.
    if (!folder) return;
    if (auto loaded = cache.init_image_cache(*folder); !loaded) {
        app::print_err(fmt::format("[IMAGE-CACHE] ⚠️ init échoué: {}", loaded.error()));
        return;
    }
    // Taken after the load, so the figures leave out what start-up purged. The division below
    // rounds down: 1,535 bytes print as 1 KB.
    const auto stats = cache.image_cache_stats();
    app::print_out(fmt::format("[IMAGE-CACHE] ✅ Cache initialisé ({} entrées, {} KB)", stats.entry_count,
                               stats.total_bytes / 1024));
}

}  // namespace vantrel::desktop
