// Makes the program's embedded asset table from a front-end build folder.
//
//   asset_table_generator DIST BLOB DESCRIPTOR [--quality Q]
//
// Every regular file under DIST becomes one Brotli stream (window bits 22);
// the streams go one after the other into BLOB, which DESCRIPTOR (a C++
// source) embeds with `.incbin`. DESCRIPTOR defines
// vantrel::config::embedded_asset_table() with the perfect-hash map of the
// files' URL paths, the SHA-256 hash sources of the scripts and the
// page-hash map of the HTML pages. A host tool of the build: it may read the
// folder with std::filesystem, unlike the program.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/perfect_hash.h"

namespace {

namespace fs = std::filesystem;
using vantrel::config::Displacement;
using vantrel::config::PathHash;

// Files per displacement pair.
constexpr std::size_t kBucketSize = 5;
constexpr int kWindowBits = 22;
constexpr int kMaxKeyDraws = 10000;

struct Asset {
    std::string path;  // "/" + the file's path in the folder
    std::string content;
    std::string stream;
    std::size_t offset = 0;  // in the blob
};

struct Placement {
    std::vector<Displacement> displacements;
    std::vector<std::size_t> order;  // order[index] = which path stands at index
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "asset_table_generator: " << message << '\n';
    std::exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) fail("cannot write " + path.string());
}

std::string compress(const std::string& content, int quality) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()), '\0');
    std::size_t size = out.size();
    if (BrotliEncoderCompress(quality, kWindowBits, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE)
        fail("Brotli compression failed");
    out.resize(size);
    return out;
}

// The stream must give back the file: checked here rather than found out by
// the page.
void check_round_trip(const Asset& asset) {
    std::string back(asset.content.size(), '\0');
    std::size_t size = back.size();
    if (BrotliDecoderDecompress(asset.stream.size(), reinterpret_cast<const std::uint8_t*>(asset.stream.data()), &size,
                                reinterpret_cast<std::uint8_t*>(back.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != asset.content.size() || back != asset.content)
        fail("the stream of " + asset.path + " does not decode to the file");
}

std::string sha256_base64(const std::string& content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1)
        fail("SHA-256 failed");
    std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                        static_cast<int>(digest_size));
    base64.resize(static_cast<std::size_t>(written));
    return base64;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_script(const std::string& path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

// Hash and displace: the largest buckets first, each given the first pair
// (d1, d2) that puts all its paths on free, distinct indexes.
std::optional<Placement> place(std::uint64_t key, const std::vector<std::string>& paths) {
    const std::size_t n = paths.size();
    Placement placement;
    if (n == 0) return placement;
    const std::size_t bucket_count = (n + kBucketSize - 1) / kBucketSize;
    std::vector<PathHash> hashes;
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
        hashes.push_back(vantrel::config::hash_path(key, paths[i]));
        buckets[vantrel::config::displacement_slot(hashes.back(), bucket_count)].push_back(i);
    }
    std::vector<std::size_t> bucket_order(bucket_count);
    std::iota(bucket_order.begin(), bucket_order.end(), 0);
    std::stable_sort(bucket_order.begin(), bucket_order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    placement.displacements.assign(bucket_count, {});
    constexpr std::size_t kFree = static_cast<std::size_t>(-1);
    placement.order.assign(n, kFree);
    std::vector<std::size_t> tried_by(n, 0);  // which attempt last claimed an index
    std::size_t attempt = 0;
    for (std::size_t bucket : bucket_order) {
        bool placed = buckets[bucket].empty();
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                ++attempt;
                bool fits = true;
                for (std::size_t path : buckets[bucket]) {
                    const std::size_t index = vantrel::config::entry_index(hashes[path], {d1, d2}, n);
                    if (placement.order[index] != kFree || tried_by[index] == attempt) {
                        fits = false;
                        break;
                    }
                    tried_by[index] = attempt;
                }
                if (!fits) continue;
                placement.displacements[bucket] = {d1, d2};
                for (std::size_t path : buckets[bucket])
                    placement.order[vantrel::config::entry_index(hashes[path], {d1, d2}, n)] = path;
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    return placement;
}

// The keys tried, one after the other: a fixed sequence, so that the same
// folder always gives the same table.
std::uint64_t next_key(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A C++ string literal of any bytes (octal escapes stop after three digits).
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string hex(std::uint64_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value << "ULL";
    return out.str();
}

std::string displacement_list(const std::vector<Displacement>& displacements) {
    std::string out;
    for (const Displacement& d : displacements)
        out += "    {" + std::to_string(d.d1) + "u, " + std::to_string(d.d2) + "u},\n";
    return out;
}

// `name` as a span expression over a generated array, or an empty span.
std::string span_of(const std::string& type, const std::string& name, std::size_t count) {
    return count == 0 ? "std::span<const " + type + ">()" : "std::span<const " + type + ">(" + name + ")";
}

struct Arguments {
    fs::path dist, blob, descriptor;
    int quality = BROTLI_MAX_QUALITY;
};

Arguments parse_arguments(int argc, char** argv) {
    if (argc != 4 && argc != 6) fail("usage: asset_table_generator DIST BLOB DESCRIPTOR [--quality Q]");
    Arguments arguments{argv[1], argv[2], argv[3]};
    if (argc == 6) {
        if (std::string(argv[4]) != "--quality") fail("unknown option " + std::string(argv[4]));
        arguments.quality = std::stoi(argv[5]);
    }
    if (!fs::is_directory(arguments.dist)) fail(arguments.dist.string() + " is not a folder");
    return arguments;
}

std::vector<Asset> read_assets(const fs::path& dist, int quality) {
    std::vector<Asset> assets;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(dist)) {
        if (!file.is_regular_file()) continue;
        Asset asset;
        asset.path = "/" + fs::relative(file.path(), dist).generic_string();
        asset.content = read_file(file.path());
        asset.stream = compress(asset.content, quality);
        check_round_trip(asset);
        assets.push_back(std::move(asset));
    }
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
    return assets;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse_arguments(argc, argv);
    std::vector<Asset> assets = read_assets(arguments.dist, arguments.quality);

    std::string blob;
    for (Asset& asset : assets) {
        asset.offset = blob.size();
        blob += asset.stream;
    }

    std::vector<std::string> paths;
    std::vector<std::string> pages;
    for (const Asset& asset : assets) {
        paths.push_back(asset.path);
        if (asset.path.ends_with(".html")) pages.push_back(asset.path);
    }

    // One key for both maps: drawn again until both place.
    std::uint64_t key_state = 0x76616e7472656c00ULL;
    std::uint64_t key = 0;
    std::optional<Placement> asset_placement;
    std::optional<Placement> page_placement;
    for (int draw = 0; draw < kMaxKeyDraws && !(asset_placement && page_placement); ++draw) {
        key = next_key(key_state);
        asset_placement = place(key, paths);
        page_placement = asset_placement ? place(key, pages) : std::nullopt;
    }
    if (!asset_placement || !page_placement) fail("no key places every path");

    // The scripts' hash sources, in the order of their paths without regard to case.
    std::vector<const Asset*> scripts;
    for (const Asset& asset : assets)
        if (is_script(asset.path)) scripts.push_back(&asset);
    std::sort(scripts.begin(), scripts.end(), [](const Asset* a, const Asset* b) {
        const std::string la = lower_ascii(a->path), lb = lower_ascii(b->path);
        return la != lb ? la < lb : a->path < b->path;
    });

    const std::string symbol = "vantrel_asset_streams";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_Digest(blob.data(), blob.size(), digest, &digest_size, EVP_sha256(), nullptr);
    std::string blob_digest;
    for (unsigned int i = 0; i < digest_size; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        blob_digest += byte;
    }

    std::string out;
    out += "// Made by tools/asset_table_generator from " + arguments.dist.generic_string() + ": do not edit.\n";
    // The streams' digest makes the compiler (and its cache) see a change of
    // the embedded file.
    out += "// Streams: " + std::to_string(blob.size()) + " bytes, SHA-256 " + blob_digest + "\n\n";
    out += "#include <span>\n\n#include \"config/embedded_assets.h\"\n\n";
    out += "asm(\".pushsection .rodata." + symbol + ", \\\"a\\\", @progbits\\n\"\n";
    out += "    \".global " + symbol + "\\n\"\n    \".hidden " + symbol + "\\n\"\n";
    out += "    \".balign 16\\n\"\n    \"" + symbol + ":\\n\"\n";
    out += "    \".incbin \\\"" + fs::absolute(arguments.blob).generic_string() + "\\\"\\n\"\n";
    out += "    \".byte 0\\n\"\n    \".popsection\\n\");\n\n";
    out += "extern \"C\" const unsigned char " + symbol + "[];\n\n";
    out += "namespace {\n\nusing namespace vantrel::config;\n\n";
    out += "constexpr std::uint64_t kKey = " + hex(key) + ";\n\n";
    if (!asset_placement->displacements.empty())
        out += "constexpr Displacement kAssetDisplacements[] = {\n" +
               displacement_list(asset_placement->displacements) + "};\n\n";
    if (!assets.empty()) {
        out += "const AssetEntry kAssets[] = {\n";
        for (std::size_t index : asset_placement->order) {
            const Asset& asset = assets[index];
            out += "    {" + literal(asset.path) + ", {" + symbol + " + " + std::to_string(asset.offset) + ", " +
                   std::to_string(asset.stream.size()) + "}},\n";
        }
        out += "};\n\n";
    }
    if (!scripts.empty()) {
        out += "constexpr ScriptHash kScriptHashes[] = {\n";
        for (const Asset* script : scripts)
            out += "    {HashKind::Script, \"'sha256-" + sha256_base64(script->content) + "'\"},  // " + script->path +
                   "\n";
        out += "};\n\n";
    }
    if (!page_placement->displacements.empty())
        out += "constexpr Displacement kPageDisplacements[] = {\n" + displacement_list(page_placement->displacements) +
               "};\n\n";
    if (!pages.empty()) {
        // The pages carry no inline script or style of their own to admit.
        out += "constexpr PageHashes kPages[] = {\n";
        for (std::size_t index : page_placement->order) out += "    {" + literal(pages[index]) + ", {}},\n";
        out += "};\n\n";
    }
    out += "}  // namespace\n\n";
    out += "const vantrel::config::AssetTable& vantrel::config::embedded_asset_table() {\n";
    out += "    static const AssetTable table{\n";
    out += "        {kKey, " + span_of("Displacement", "kAssetDisplacements", asset_placement->displacements.size()) +
           ", " + span_of("AssetEntry", "kAssets", assets.size()) + "},\n";
    out += "        " + span_of("ScriptHash", "kScriptHashes", scripts.size()) + ",\n";
    out += "        {kKey, " + span_of("Displacement", "kPageDisplacements", page_placement->displacements.size()) +
           ", " + span_of("PageHashes", "kPages", pages.size()) + "},\n";
    out += "    };\n    return table;\n}\n";

    write_file(arguments.blob, blob);
    write_file(arguments.descriptor, out);
    std::cout << "asset table: " << assets.size() << " files, " << scripts.size() << " scripts, " << blob.size()
              << " bytes compressed, key " << hex(key) << '\n';
    return 0;
}
