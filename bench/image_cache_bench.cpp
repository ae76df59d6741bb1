// The image cache at its working sizes: a store into a cache of 5,000
// entries (the whole manifest is rewritten and synced each time; target
// under 20 ms), the manifest's text alone for those entries, and the read
// of a 10 MiB image (file read and Base64 text).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/base64.h"
#include "desktop/image_cache.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-image-cache-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string image_url(int i) { return "https://cdn.vantrel.example/avatars/" + std::to_string(i) + ".png?size=128"; }

// A cache folder holding `entries` images of 2 KiB, loaded.
void fill(desktop::ImageCache& cache, const fs::path& folder, int entries) {
    desktop::CacheIndex index;
    const std::string image(2048, 'i');
    for (int i = 0; i < entries; ++i) {
        const std::string url = image_url(i);
        index[url] = desktop::CacheEntry{desktop::image_file_name(url), "image/png", 1'750'000'000,
                                         1'750'000'000 + static_cast<std::uint64_t>(i), image.size()};
    }
    fs::create_directories(folder);
    if (!desktop::save_image_cache_manifest(folder, index)) throw std::runtime_error("manifest not saved");
    if (!cache.init_image_cache(folder)) throw std::runtime_error("cache not loaded");
}

void BM_PutInto5000EntryCache(benchmark::State& state) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path() / "images";
    desktop::ImageCache cache([] { return std::int64_t{1'750'000'100}; });
    fill(cache, folder, 5000);
    const std::string data = app::base64_encode(std::string(20'000, 'p'));
    int next = 0;
    for (auto _ : state) {
        // A new URL each time replaces an old one: the cache stays at 5,000.
        auto stored = cache.store_cached_image(folder, image_url(next++ % 5000), data, "image/png");
        if (!stored) state.SkipWithError(stored.error().c_str());
    }
    state.counters["manifest_bytes"] = static_cast<double>(fs::file_size(folder / "manifest.json"));
}
BENCHMARK(BM_PutInto5000EntryCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ManifestTextOf5000Entries(benchmark::State& state) {
    desktop::CacheIndex index;
    for (int i = 0; i < 5000; ++i) {
        index[image_url(i)] = desktop::CacheEntry{desktop::image_file_name(image_url(i)), "image/png", 1, 2, 2048};
    }
    for (auto _ : state) benchmark::DoNotOptimize(desktop::manifest_text(index));
}
BENCHMARK(BM_ManifestTextOf5000Entries)->Unit(benchmark::kMillisecond);

void BM_Get10MiBImage(benchmark::State& state) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path() / "images";
    desktop::ImageCache cache([] { return std::int64_t{1'750'000'100}; });
    if (!cache.init_image_cache(folder)) throw std::runtime_error("cache not loaded");
    const std::string url = image_url(1);
    if (!cache.store_cached_image(folder, url, app::base64_encode(std::string(10 << 20, 'g')), "image/png"))
        throw std::runtime_error("not stored");
    for (auto _ : state) {
        auto image = cache.read_cached_image(folder, url);
        if (!image) state.SkipWithError("not read");
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(state.iterations() * (10 << 20));
}
BENCHMARK(BM_Get10MiBImage)->Unit(benchmark::kMillisecond);

}  // namespace
