#pragma once
// The web interface embedded in the program: every file of the front-end
// build as one Brotli stream, in a perfect-hash map from its URL path, with
// the script hashes that a served page's content-security policy admits.
// The build makes the table (tools/asset_table_generator); the streams, paths
// and hash texts are fixed data of the program, and the descriptor only
// refers to them. Read-only: any number of threads may look up and decode at
// once.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/perfect_hash.h"

namespace vantrel::config {

struct AssetEntry {
    std::string_view path;                // "/" + folders and file name, "/" between them
    std::span<const unsigned char> data;  // one complete Brotli stream (window bits 22)
};

enum class HashKind { Script, Style };

// "'sha256-" + Base64 of the SHA-256 of the decompressed file + "'".
struct ScriptHash {
    HashKind kind = HashKind::Script;
    std::string_view source;
};

struct PageHashes {
    std::string_view path;
    std::span<const ScriptHash> hashes;  // the page's own inline scripts and styles
};

// Lookup: SipHash-1-3 (128-bit, key words 0 and `key`) of the path picks a
// displacement pair, which with the hash picks the one entry that can hold
// the path.
template <typename Entry>
struct PerfectHashMap {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::span<const Entry> entries;
};

struct AssetTable {
    PerfectHashMap<AssetEntry> assets;
    std::span<const ScriptHash> script_hashes;  // one per script, in case-insensitive path order
    PerfectHashMap<PageHashes> pages;
};

// The entry stored for exactly `path` (byte for byte), or nullptr. Costs one
// hash and one comparison, and allocates nothing.
const AssetEntry* find_asset_entry(const AssetTable& table, std::string_view path);
const PageHashes* find_page_hashes(const AssetTable& table, std::string_view path);

// The file's decompressed bytes; nothing when the path is not in the table
// or its stream does not decode (that failure is reported once per path).
std::optional<std::string> find_asset(const AssetTable& table, std::string_view path);

// The hashes the policy of `page_path` admits: the table's script hashes in
// their order, then the page's own when the table has the page.
std::vector<ScriptHash> page_script_hashes(const AssetTable& table, std::string_view page_path);

}  // namespace vantrel::config
