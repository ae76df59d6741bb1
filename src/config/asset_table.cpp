/*
 * Finds an embedded file by hashing its path to a single slot, then decompresses it whole into
 * memory on each request. Both maps share one lookup, which returns pointers into the table's
 * data, not copies. To callers, a stream that fails to decode looks like an absent path; an error
 * message is the only difference. The set of paths already reported is the only state kept between
 * calls, and a mutex guards it.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/console.h"

namespace vantrel::config {
namespace {

constexpr std::size_t kDecoderInputStep = 4096;

template <typename Entry>
const Entry* find_in(const PerfectHashMap<Entry>& map, std::string_view path) {
    // With either part empty there is no slot to choose, so this returns before a size of zero
    // reaches the index functions.
    if (map.entries.empty() || map.displacements.empty()) return nullptr;
    const PathHash hash = hash_path(map.key, path);
    const Displacement& displacement = map.displacements[displacement_slot(hash, map.displacements.size())];
    const Entry& entry = map.entries[entry_index(hash, displacement, map.entries.size())];
    // A path that was never stored still hashes to some entry, so this comparison is what tells a
    // hit from a miss.
    return entry.path == path ? &entry : nullptr;
}

// A broken stream is a fault of the build: said once per path, however often
// the page asks for it.
void report_undecodable(std::string_view path) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        // Held only for the set: the message is printed after the block, so a slow console does
        // not hold up other threads.
        std::scoped_lock lock(mutex);
        if (!reported.emplace(path).second) return;
    }
    app::print_err("[ASSETS] ❌ Flux Brotli illisible pour " + app::debug_quoted(path) + " : servi comme absent");
}

using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

std::optional<std::string> decode_stream(std::span<const unsigned char> stream) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::string out;
    // The floor of 64 matters for an empty stream, since doubling could never grow a buffer of
    // zero bytes. A 100-byte stream starts with room for 100 bytes, then 200, then 400.
    out.resize(std::max<std::size_t>(stream.size(), 64));
    std::size_t written = 0;
    std::size_t consumed = 0;
    for (;;) {
        // A 10000-byte stream goes in as 4096, 4096 and 1808 bytes.
        const std::size_t step = std::min(kDecoderInputStep, stream.size() - consumed);
        const std::uint8_t* next_in = stream.data() + consumed;
        std::size_t available_in = step;
        BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
        while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            if (written == out.size()) out.resize(out.size() * 2);
            // Taken again on each pass, because the resize above may have moved the buffer.
            auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
            std::size_t available_out = out.size() - written;
            result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
                                                   nullptr);
            written = out.size() - available_out;
        }
        consumed += step - available_in;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean it is not the file.
            if (consumed != stream.size()) return std::nullopt;
            out.resize(written);
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        // Needs more input: none left means a truncated stream.
        if (consumed == stream.size()) return std::nullopt;
    }
}

}  // namespace

const AssetEntry* find_asset_entry(const AssetTable& table, std::string_view path) {
    return find_in(table.assets, path);
}

const PageHashes* find_page_hashes(const AssetTable& table, std::string_view path) {
    return find_in(table.pages, path);
}

std::optional<std::string> find_asset(const AssetTable& table, std::string_view path) {
    const AssetEntry* entry = find_asset_entry(table, path);
    if (entry == nullptr) return std::nullopt;
    auto bytes = decode_stream(entry->data);
    if (!bytes) report_undecodable(path);
    return bytes;
}

std::vector<ScriptHash> page_script_hashes(const AssetTable& table, std::string_view page_path) {
    std::vector<ScriptHash> hashes(table.script_hashes.begin(), table.script_hashes.end());
    if (const PageHashes* page = find_page_hashes(table, page_path))
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    return hashes;
}

}  // namespace vantrel::config
