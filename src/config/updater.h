#pragma once
// The program's self-update: asks the update endpoint for the latest
// release, downloads its archive to the cache folder, checks the archive's
// minisign signature with the key built into the program, and installs it
// for this user (see update_install.h).
//
// A check that finds a newer release keeps it under a number (its `rid`);
// download and install name that number. A download is streamed to an
// owner-only file and its signature checked before anything else reads it;
// a download that fails, or whose signature does not hold, is deleted.
// Every call may run on any thread; calls on one update take their turn.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "config/release_document.h"
#include "config/update_fetch.h"
#include "config/update_install.h"

namespace vantrel::config {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // the release document's addresses, tried in order
    std::string public_key;              // Base64 of the minisign public-key file
    ReleaseVersion running_version;
    std::filesystem::path download_folder;  // in the cache folder
    InstallFolder install;
};

struct UpdateOffer {
    std::uint32_t rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
};

// What a download reports as it goes: its start (with the announced
// length), each stretch of bytes written, and its end.
struct DownloadStarted {
    std::optional<std::uint64_t> content_length;
};
struct DownloadProgress {
    std::uint64_t chunk_length = 0;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;
using DownloadEvents = std::function<void(const DownloadEvent&)>;

class Updater {
public:
    Updater(UpdaterSettings settings, std::shared_ptr<UpdateFetcher> fetcher);

    // The newer release, or nothing when the latest is not newer than the
    // running version.
    std::expected<std::optional<UpdateOffer>, std::string> check(std::chrono::milliseconds timeout);
    // Downloads and checks the offer's archive.
    std::expected<void, std::string> download(std::uint32_t rid, std::chrono::milliseconds timeout,
                                              const DownloadEvents& events);
    // Installs the offer's checked download, then deletes it.
    std::expected<void, std::string> install(std::uint32_t rid);

    // Makes every request in flight end soon (shutdown).
    void cancel() { stop_.request_stop(); }

    const UpdaterSettings& settings() const { return settings_; }

private:
    struct Pending {
        ReleaseDocument release;
        std::optional<std::filesystem::path> verified_download;
        std::shared_ptr<std::mutex> turn = std::make_shared<std::mutex>();
    };
    std::expected<std::shared_ptr<Pending>, std::string> pending(std::uint32_t rid);
    std::expected<std::filesystem::path, std::string> fetch_archive(const Pending& update,
                                                                    std::chrono::milliseconds timeout,
                                                                    const DownloadEvents& events);

    UpdaterSettings settings_;
    std::shared_ptr<UpdateFetcher> fetcher_;
    std::stop_source stop_;
    std::mutex mutex_;
    std::uint32_t next_rid_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Pending>> pending_;
};

}  // namespace vantrel::config
