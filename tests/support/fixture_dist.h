#pragma once
// The test front-end folder (tests/fixtures/dist), which the test programs
// embed as their asset table, and tables changed from it on purpose: one
// stream broken, one file left out.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {

inline const std::filesystem::path kFixtureDist = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests/fixtures/dist";

// Every file of the folder by its URL path ("/img/icon.png") → its bytes.
inline std::map<std::string, std::string> fixture_dist_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixtureDist))
        if (entry.is_regular_file())
            files["/" + std::filesystem::relative(entry.path(), kFixtureDist).generic_string()] = read_file(
                entry.path());
    return files;
}

// A copy of a table's descriptor whose entries the test may change; the
// streams it refers to stay where they are.
class TableVariant {
public:
    explicit TableVariant(const config::AssetTable& original)
        : entries_(original.assets.entries.begin(), original.assets.entries.end()), table_(original) {
        table_.assets.entries = entries_;
    }
    TableVariant(const TableVariant&) = delete;
    TableVariant& operator=(const TableVariant&) = delete;

    // The stream of `path` replaced by `stream` (kept by the variant).
    TableVariant& with_stream(const std::string& path, std::string stream) {
        auto& kept = *streams_.emplace_back(std::make_unique<std::string>(std::move(stream)));
        entry(path).data = {reinterpret_cast<const unsigned char*>(kept.data()), kept.size()};
        return *this;
    }
    // `path` no longer found: its entry holds a path nobody asks for.
    TableVariant& without(const std::string& path) {
        entry(path).path = "\x01removed";
        return *this;
    }
    const config::AssetTable& table() const { return table_; }

private:
    config::AssetEntry& entry(const std::string& path) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.path == path; });
        if (it == entries_.end()) throw std::runtime_error("no entry " + path);
        return *it;
    }

    std::vector<config::AssetEntry> entries_;
    std::vector<std::unique_ptr<std::string>> streams_;
    config::AssetTable table_;
};

}  // namespace vantrel::testing
