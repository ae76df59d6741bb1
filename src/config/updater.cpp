/*
 * Finds a newer release, downloads it and installs it, in three calls tied together by an id. A
 * check that finds one stores it under a fresh id; download and install look up that id and share
 * the stored entry, through which the verified archive's path passes from one to the other.
 * Install therefore fails until a download for the same id has succeeded. `mutex_` guards the
 * table of entries, and each entry has its own lock that makes its downloads and installs take
 * turns.
 */
#include "config/updater.h"

#include <fmt/format.h>

#include "config/minisign.h"
#include "platform/files.h"

namespace vantrel::config {
namespace {

// Progress is reported per stretch of this many bytes (and the rest at the end).
constexpr std::uint64_t kProgressStep = 256 * 1024;

std::string save_failed(const platform::FileError& error) {
    return fmt::format("the update could not be saved: {}", error.text());
}

}  // namespace

Updater::Updater(UpdaterSettings settings, std::shared_ptr<UpdateFetcher> fetcher)
    : settings_(std::move(settings)), fetcher_(std::move(fetcher)) {}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(std::chrono::milliseconds timeout) {
    if (settings_.endpoints.empty()) return std::unexpected(std::string("no update endpoint is configured"));
    std::string last_error;
    // The first endpoint with a readable document decides: if it offers nothing newer, the rest
    // are not asked. Only when all of them fail does the caller get an error, the last one.
    for (const auto& endpoint : settings_.endpoints) {
        auto text = fetcher_->get_text(endpoint, timeout, stop_.get_token());
        if (!text) {
            last_error = text.error();
            continue;
        }
        auto release = parse_release_document(*text);
        if (!release) {
            last_error = release.error();
            continue;
        }
        // The empty offer is a success meaning that nothing newer exists. It covers an equal
        // version as well as a running version above the released one.
        if (release->version <= settings_.running_version) return std::optional<UpdateOffer>();
        // Filled before the release is moved into the table below, since the move takes its texts
        // away.
        UpdateOffer offer{.current_version = settings_.running_version.text(),
                          .version = release->version.text(),
                          .date = release->pub_date,
                          .notes = release->notes};
        // Taken only now, so the slow requests above run without holding the lock.
        std::lock_guard lock(mutex_);
        offer.rid = next_rid_++;
        pending_.emplace(offer.rid, std::make_shared<Pending>(Pending{std::move(*release), std::nullopt}));
        return offer;
    }
    return std::unexpected(last_error);
}

// Returns a shared pointer, so a caller can work on the entry long after `mutex_` has been
// released.
std::expected<std::shared_ptr<Updater::Pending>, std::string> Updater::pending(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(rid);
    if (it == pending_.end()) return std::unexpected(fmt::format("no update is known by the id {}", rid));
    return it->second;
}

std::expected<std::filesystem::path, std::string> Updater::fetch_archive(const Pending& update,
                                                                         std::chrono::milliseconds timeout,
                                                                         const DownloadEvents& events) {
    const auto& release = update.release;
    if (auto made = platform::create_private_dirs(settings_.download_folder); !made)
        return std::unexpected(save_failed(made.error()));
    const auto final_path = settings_.download_folder / fmt::format("vantrel-{}.tar.gz", release.version.text());
    const auto partial = platform::partial_name(final_path);
    // An archive from an earlier download is removed first, so a failed attempt does not leave the
    // old file to be taken for the new one.
    platform::remove_quietly(final_path);
    auto file = platform::create_owner_only(partial);
    if (!file) return std::unexpected(save_failed(file.error()));

    std::uint64_t unreported = 0;
    auto report = [&](const DownloadEvent& event) {
        if (events) events(event);
    };
    DownloadReceiver receiver;
    receiver.on_start = [&](std::optional<std::uint64_t> length) { report(DownloadStarted{length}); };
    receiver.on_data = [&](std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
        if (auto written = platform::write_all(file->get(), bytes); !written) return save_failed(written.error());
        unreported += bytes.size();
        // Sizes add up until they reach 262144 bytes. With pieces of 100000 bytes, the third
        // brings 300000, which is reported whole, and counting restarts at zero. An event thus
        // carries the bytes since the last one, not a running total.
        if (unreported >= kProgressStep) {
            report(DownloadProgress{std::exchange(unreported, 0)});
        }
        return std::nullopt;
    };
    auto fetched = fetcher_->download(release.url, timeout, stop_.get_token(), receiver);
    // Failures from here on go through this, which lets go of the file and then removes the
    // partial copy.
    auto failed = [&](std::string text) -> std::unexpected<std::string> {
        file->reset();
        platform::remove_quietly(partial);
        return std::unexpected(std::move(text));
    };
    if (!fetched) return failed(fetched.error());
    // Reports what is left below a full step, so the reported sizes add up to all bytes written.
    if (unreported > 0) report(DownloadProgress{unreported});
    // Write errors can surface as late as the sync or the close, so both results are checked
    // before the file is used.
    if (auto synced = platform::sync_data(file->get()); !synced) return failed(save_failed(synced.error()));
    if (auto closed = platform::close_reporting(*file); !closed) return failed(save_failed(closed.error()));
    // Tells that all bytes have arrived, not that they are accepted: the signature check and the
    // move below can still fail, and only the returned result shows that.
    report(DownloadFinished{});

    // Nothing reads the archive before its signature holds.
    if (auto verified = verify_minisign_file(partial, release.signature, settings_.public_key); !verified)
        return failed(verified.error());
    if (auto published = platform::publish_file(partial, final_path); !published)
        return failed(save_failed(published.error()));
    return final_path;
}

std::expected<void, std::string> Updater::download(std::uint32_t rid, std::chrono::milliseconds timeout,
                                                   const DownloadEvents& events) {
    auto update = pending(rid);
    if (!update) return std::unexpected(update.error());
    // Waits while another download or install of the same id is at work, because both use
    // `verified_download`. Other ids have their own lock.
    std::lock_guard turn(*(*update)->turn);
    auto archive = fetch_archive(**update, timeout, events);
    if (!archive) return std::unexpected(archive.error());
    (*update)->verified_download = std::move(*archive);
    return {};
}

std::expected<void, std::string> Updater::install(std::uint32_t rid) {
    auto update = pending(rid);
    if (!update) return std::unexpected(update.error());
    std::lock_guard turn(*(*update)->turn);
    auto& archive = (*update)->verified_download;
    if (!archive) return std::unexpected(std::string("the update has not been downloaded"));
    // Checked again: the file waited in the cache folder since its download.
    if (auto verified = verify_minisign_file(*archive, (*update)->release.signature, settings_.public_key); !verified) {
        // With the file removed and its path forgotten, a later install asks for a new download
        // instead of failing on this file again.
        platform::remove_quietly(*archive);
        archive.reset();
        return std::unexpected(verified.error());
    }
    auto installed = install_update(settings_.install, *archive, (*update)->release.version.text());
    // The archive and its path are kept here, so the install can be tried again without another
    // download.
    if (!installed) return std::unexpected(installed.error());
    platform::remove_quietly(*archive);
    // Once installed, the entry holds no archive, so a second install for this id fails until it
    // is downloaded again.
    archive.reset();
    return {};
}

}  // namespace vantrel::config
