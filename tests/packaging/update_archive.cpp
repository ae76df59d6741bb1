// The update archive scripts/package made and signed with a throw-away key
// (the ctest fixture package.release, folder VANTREL_RELEASE_DIR), taken by
// the program's own updater, set up from the configuration's "updater"
// settings with that key's public half as its "pubkey": the maker's site is
// an HTTPS stand-in on 127.0.0.1 (the host vantrel.app connected there),
// serving the command's archive at the address its release document names.
//
// The release is the version of this very build, which the updater does not
// offer to itself: the document served is the command's, with its version
// raised by one patch level. Its address and signature are the command's.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/base64.h"
#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "config/release_document.h"
#include "shell/plugins/updater_plugin.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchFolder;

constexpr const char* kMakerHost = "vantrel.app";

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// What a program prints and how it ends.
struct Ran {
    int status = -1;
    std::string output;
};
Ran run(const std::string& command) {
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return ran;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) ran.output.append(buffer, n);
    ran.status = ::pclose(pipe);
    return ran;
}

class UpdateArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv("VANTREL_RELEASE_DIR");
        ASSERT_NE(folder, nullptr) << "VANTREL_RELEASE_DIR names the folder the package.release fixture made";
        release_ = fs::path(folder) / "release";
        public_key_ = fs::path(folder) / "key" / "release.pub";
        ASSERT_TRUE(fs::exists(release_ / "latest.json")) << release_;
        ASSERT_TRUE(fs::exists(public_key_)) << public_key_;

        // A certificate for the maker's host, trusted as its own CA.
        const std::string openssl = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" +
                                    std::string(kMakerHost) + " -addext subjectAltName=DNS:" + kMakerHost +
                                    " -keyout '" + (scratch_ / "key.pem").string() + "' -out '" +
                                    (scratch_ / "cert.pem").string() + "'";
        ASSERT_EQ(run(openssl).status, 0);
        stub_.emplace(testing::TlsFiles{scratch_ / "cert.pem", scratch_ / "key.pem"});

        document_ = nlohmann::json::parse(read_bytes(release_ / "latest.json"));
        const std::string url = document_["platforms"]["linux-x86_64"]["url"];
        const std::string prefix = "https://" + std::string(kMakerHost) + "/";
        ASSERT_TRUE(url.starts_with(prefix)) << url;
        archive_path_ = "/" + url.substr(prefix.size());
        archive_ = release_ / fs::path(url).filename();
        ASSERT_TRUE(fs::exists(archive_)) << archive_;

        auto version = config::parse_release_version(document_["version"].get<std::string>());
        ASSERT_TRUE(version) << version.error();
        ASSERT_EQ(version->text(), std::string(config::kAppVersion));
        version->patch += 1;
        offered_version_ = version->text();
        auto served = document_;
        served["version"] = offered_version_;
        write_bytes(scratch_ / "latest.json", served.dump());
    }

    // The release's files on the stand-in: the document, and `archive` at the
    // document's address.
    void serve(const fs::path& archive) {
        stub_->script({{"method", "GET"},
                       {"path", "/releases/latest.json"},
                       {"responses", {{{"status", 200}, {"body_file", (scratch_ / "latest.json").string()}}}},
                       {"then", "repeat_last"}});
        stub_->script({{"method", "GET"},
                       {"path", archive_path_},
                       {"responses", {{{"status", 200}, {"body_file", archive.string()}}}},
                       {"then", "repeat_last"}});
    }

    // The program's updater, as a build with the release key's public half
    // makes it.
    std::shared_ptr<config::Updater> program_updater() {
        auto context = config::make_app_context(config::embedded_asset_table());
        if (!context) throw std::runtime_error(context.error());
        auto settings = context->config.plugin_settings["updater"];
        settings["pubkey"] = app::base64_encode(read_bytes(public_key_));
        const std::string base = stub_->base_url();
        HttpPluginSettings http;
        http.stand_ins = {{kMakerHost, static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)))}};
        http.ca_file = scratch_ / "cert.pem";
        auto updater = make_program_updater(settings, http);
        if (!updater) throw std::runtime_error(updater.error());
        return *updater;
    }

    ScratchFolder scratch_{"vantrel-update-archive-"};
    ScopedEnv data_home_{"XDG_DATA_HOME", (scratch_ / "data").string()};
    ScopedEnv cache_home_{"XDG_CACHE_HOME", (scratch_ / "cache").string()};
    ScopedEnv config_home_{"XDG_CONFIG_HOME", (scratch_ / "config").string()};
    std::optional<testing::BackendStub> stub_;
    fs::path release_;
    fs::path public_key_;
    fs::path archive_;
    std::string archive_path_;
    nlohmann::json document_;
    std::string offered_version_;
    fs::path app_folder_ = scratch_ / "data" / "vantrel-desktop" / "app";
};

TEST_F(UpdateArchiveTest, TheSignedArchiveIsDownloadedCheckedAndInstalled) {
    serve(archive_);
    auto updater = program_updater();

    auto offer = updater->check(std::chrono::seconds(60));
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(offer->has_value()) << "no release offered";
    EXPECT_EQ((*offer)->version, offered_version_);
    auto downloaded = updater->download((*offer)->rid, std::chrono::seconds(120), [](const config::DownloadEvent&) {});
    ASSERT_TRUE(downloaded) << downloaded.error();
    auto installed = updater->install((*offer)->rid);
    ASSERT_TRUE(installed) << installed.error();

    // `current` names the new version, whose program is the archive's: the
    // packaged build itself, which starts and says its version.
    EXPECT_EQ(fs::read_symlink(app_folder_ / "current"), fs::path(offered_version_));
    const fs::path program = app_folder_ / "current" / "vantrel";
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const Ran version = run("'" + program.string() + "' --version");
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output, "Vantrel " + std::string(config::kAppVersion) + "\n");
    // Nothing else came out of the archive.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(app_folder_ / offered_version_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"vantrel"});
    std::vector<std::string> paths;
    for (const auto& request : stub_->requests()) paths.push_back(request.value("path", ""));
    EXPECT_EQ(paths, (std::vector<std::string>{"/releases/latest.json", archive_path_}));
}

TEST_F(UpdateArchiveTest, TheSameArchiveWithOneByteChangedIsRefused) {
    std::string bytes = read_bytes(archive_);
    ASSERT_GT(bytes.size(), 1000u);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    const fs::path changed = scratch_ / archive_.filename();
    write_bytes(changed, bytes);
    serve(changed);
    auto updater = program_updater();

    auto offer = updater->check(std::chrono::seconds(60));
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(offer->has_value()) << "no release offered";
    auto downloaded = updater->download((*offer)->rid, std::chrono::seconds(120), [](const config::DownloadEvent&) {});
    ASSERT_FALSE(downloaded) << "the changed archive was accepted";
    EXPECT_NE(downloaded.error().find("signature"), std::string::npos) << downloaded.error();
    auto installed = updater->install((*offer)->rid);
    EXPECT_FALSE(installed);

    // Nothing was installed, and the refused download is gone.
    EXPECT_FALSE(fs::exists(app_folder_ / "current"));
    EXPECT_FALSE(fs::exists(app_folder_ / offered_version_));
    const fs::path downloads = scratch_ / "cache" / "vantrel-desktop" / "updates";
    if (fs::exists(downloads)) EXPECT_TRUE(fs::is_empty(downloads));
}

}  // namespace
}  // namespace vantrel::shell
