// The updater against a real HTTPS server on 127.0.0.1 (the stand-in, with a
// certificate of the test's own) serving a release document and archives
// signed with a throw-away key: the check, the streamed download with its
// progress, the signature gate, the install, and every refusal on the way.

#include "config/updater.h"

#include <gtest/gtest.h>

#include "backend/backend_test_helpers.h"
#include "config/update_test_support.h"
#include "support/backend_stub.h"

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BackendStub;
using testing::program_entry;
using testing::read_file;
using testing::ScratchFolder;
using testing::SigningKey;
using testing::TlsFiles;
using testing::write_file;
using testing::write_tar_gz;

// A generous limit for calls that should end by themselves. The test of a server that hangs passes
// 300 ms of its own instead of waiting this out.
constexpr std::chrono::milliseconds kTimeout{20'000};

// Repeatable bytes that gzip can hardly shrink, so an archive holding them stays about as large as
// they are. Each byte is the top 8 bits of a 32-bit state that wraps on overflow: from 7 the state
// becomes 7 * 1103515245 + 12345 modulo 2^32 = 3429651764, whose top byte is 204.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 7;
    for (auto& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    return bytes;
}

// The keys, the certificate and the archive are costly to make and only read, so the whole suite
// shares them. The server and the data folder are members and therefore new for each test, which
// keeps scripted answers and installed versions from reaching the next one.
class UpdaterTest : public ::testing::Test {
protected:
    // The folder has to come first, because the certificate and artifact() both use its path.
    // Making a SigningKey runs the minisign tool and throws if that fails, so the suite cannot run
    // without it.
    static void SetUpTestSuite() {
        folder_ = new ScratchFolder("vantrel-updater-suite-");
        certificate_ = new testing::CertificateFiles(testing::make_self_signed_certificate(folder_->path()));
        key_ = new SigningKey();
        other_key_ = new SigningKey();
        // An archive large enough for several progress reports.
        write_tar_gz(artifact(),
                     {program_entry("#!/bin/sh\necho 1.9.0\n"), {.name = "lib/data", .content = noise(900'000)}});
    }
    // Deleted in the reverse order of their making, the folder last because the others were built
    // on it.
    static void TearDownTestSuite() {
        delete other_key_;
        delete key_;
        delete certificate_;
        delete folder_;
    }
    static fs::path artifact() { return folder_->path() / "vantrel-1.9.0.tar.gz"; }

    // Lays out an installed 1.8.29. The link target is relative, so read_symlink gives the bare
    // version name that the tests compare with.
    void SetUp() override {
        fs::create_directories(install_root() / "1.8.29");
        write_file(install_root() / "1.8.29" / "vantrel", "old program");
        fs::create_directory_symlink("1.8.29", install_root() / "current");
    }

    // Has to be the folder that InstallFolder::in_data_folder derives from the same data folder in
    // make_updater, as the tests prepare and inspect the installation through this path.
    fs::path install_root() const { return data_ / "data" / "app"; }
    fs::path download_folder() const { return data_ / "cache" / "updates"; }

    // With no argument the stub's own origin is the only one allowed. A test that passes a list
    // replaces that default, so the stub is then refused unless the list names it.
    Updater make_updater(std::vector<std::string> allowed = {}) {
        if (allowed.empty()) allowed.push_back(stub_.base_url());
        const std::string base = stub_.base_url();
        platform::GuardedFetchSettings fetch_settings;
        fetch_settings.allow_url = updater_url_guard(allowed);
        fetch_settings.user_agent = "Vantrel/1.0";
        fetch_settings.ca_file = certificate_->cert;
        fetch_settings.loopback_exempt_ports = {
            static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)))};
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return an Updater.
        auto fetch = platform::GuardedFetch::create(std::move(fetch_settings));
        EXPECT_TRUE(fetch);
        // The running version matches the folder that SetUp installs, and the public key is the
        // pair of key_, so only what key_ signed can pass the signature gate.
        UpdaterSettings settings{.endpoints = {stub_.base_url() + "/releases/latest.json"},
                                 .public_key = key_->public_key(),
                                 .running_version = *parse_release_version("1.8.29"),
                                 .download_folder = download_folder(),
                                 .install = InstallFolder::in_data_folder(data_ / "data")};
        return Updater(std::move(settings), std::make_shared<GuardedUpdateFetcher>(*fetch));
    }

    // The Windows entry carries an address that cannot resolve and a useless signature, so an
    // updater that picked the wrong platform could not complete the download. The version is also
    // part of the archive's address.
    json release(const std::string& version, const std::string& signature) const {
        return {
            {"version", version},
            {"notes", "Corrections et améliorations"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"windows-x86_64", {{"url", "https://example.invalid/setup.exe"}, {"signature", "x"}}},
              {"linux-x86_64",
               {{"url", stub_.base_url() + "/downloads/vantrel-" + version + ".tar.gz"}, {"signature", signature}}}}}};
    }

    // Both answers repeat, so a test may check or download more than once. Several tests call this
    // again on the same server and count on the latest document being the one served.
    void serve(const json& document, const json& download_reply) {
        stub_.script({{"method", "GET"},
                      {"path", "/releases/latest.json"},
                      {"responses", {{{"status", 200}, {"body", document}}}},
                      {"then", "repeat_last"}});
        stub_.script(
            {{"method", "GET"}, {"path", "/downloads/*"}, {"responses", {download_reply}}, {"then", "repeat_last"}});
    }
    void serve_signed(const std::string& signature) {
        serve(release("1.9.0", signature), {{"status", 200}, {"body_file", artifact().string()}});
    }

    // Nothing here makes the folder beforehand, so a missing one counts as empty. The existence
    // test comes first because is_empty throws on a path that does not exist.
    bool download_folder_is_empty() const { return !fs::exists(download_folder()) || fs::is_empty(download_folder()); }

    // Reading the program through the link shows that the link still leads to a working folder,
    // beyond having the right text.
    void expect_running_version_untouched() const {
        EXPECT_EQ(fs::read_symlink(install_root() / "current"), "1.8.29");
        EXPECT_EQ(read_file(install_root() / "current" / "vantrel"), "old program");
        EXPECT_FALSE(fs::exists(install_root() / "1.9.0"));
    }

    static ScratchFolder* folder_;
    static testing::CertificateFiles* certificate_;
    static SigningKey* key_;
    static SigningKey* other_key_;

    // Built anew for each test, after SetUpTestSuite has run, which is why the static certificate
    // can be used here.
    BackendStub stub_{TlsFiles{certificate_->cert, certificate_->key}};
    ScratchFolder data_;
};

ScratchFolder* UpdaterTest::folder_ = nullptr;
testing::CertificateFiles* UpdaterTest::certificate_ = nullptr;
SigningKey* UpdaterTest::key_ = nullptr;
SigningKey* UpdaterTest::other_key_ = nullptr;

TEST_F(UpdaterTest, ANewerReleaseIsOfferedDownloadedWithProgressAndInstalled) {
    serve_signed(key_->sign(artifact()));
    auto updater = make_updater();

    auto offer = updater.check(kTimeout);
    // Two layers: the outer result tells whether the check worked, the inner optional whether
    // there is something newer. Both must hold before the offer is read.
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "1.9.0");
    EXPECT_EQ((*offer)->current_version, "1.8.29");
    EXPECT_EQ((*offer)->notes, "Corrections et améliorations");
    EXPECT_EQ((*offer)->date, "2026-12-01T10:00:00Z");

    std::vector<DownloadEvent> events;
    // The rid ties the calls together: download and install both name the offer by it.
    auto downloaded = updater.download((*offer)->rid, kTimeout, [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(downloaded) << downloaded.error();

    const auto size = fs::file_size(artifact());
    // A start, a finish and at least two progress reports in between, which is why the archive has
    // to be large.
    ASSERT_GE(events.size(), 4u);
    ASSERT_TRUE(std::holds_alternative<DownloadStarted>(events.front()));
    EXPECT_EQ(std::get<DownloadStarted>(events.front()).content_length, size);
    EXPECT_TRUE(std::holds_alternative<DownloadFinished>(events.back()));
    std::uint64_t total = 0;
    // Skips the first and last events. Each chunk_length is an increment and not a running total,
    // so the sum has to equal the file size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_TRUE(std::holds_alternative<DownloadProgress>(events[i]));
        total += std::get<DownloadProgress>(events[i]).chunk_length;
    }
    EXPECT_EQ(total, size);
    // The checked download, byte for byte, private.
    const auto saved = download_folder() / "vantrel-1.9.0.tar.gz";
    EXPECT_EQ(read_file(saved), read_file(artifact()));
    EXPECT_EQ(testing::permission_bits(saved), 0600);

    // The switch moves only the link: the folder of the old version stays in place with its
    // program.
    auto installed = updater.install((*offer)->rid);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(fs::read_symlink(install_root() / "current"), "1.9.0");
    EXPECT_EQ(read_file(install_root() / "current" / "vantrel"), "#!/bin/sh\necho 1.9.0\n");
    EXPECT_EQ(read_file(install_root() / "1.8.29" / "vantrel"), "old program");
    EXPECT_FALSE(fs::exists(saved));  // installed: the download is no longer needed
}

TEST_F(UpdaterTest, TheSameOrAnOlderVersionIsNoOffer) {
    auto updater = make_updater();
    // A leading v and build metadata after + do not make a version newer, and a pre-release ranks
    // below its own release, so 1.8.29-rc.1 is older than 1.8.29. Nothing gets downloaded, hence
    // the dummy signature and the 404.
    for (const char* version : {"1.8.29", "v1.8.29", "1.8.29+rebuilt", "1.8.28", "1.8.29-rc.1", "0.9.99"}) {
        serve(release(version, "unused"), {{"status", 404}});
        auto offer = updater.check(kTimeout);
        ASSERT_TRUE(offer) << version << ": " << offer.error();
        EXPECT_FALSE(offer->has_value()) << version;
    }
    // A pre-release of a later version does count as newer: 1.8.30 outranks 1.8.29 before the beta
    // suffix matters.
    serve(release("1.8.30-beta.1", "unused"), {{"status", 404}});
    auto prerelease = updater.check(kTimeout);
    ASSERT_TRUE(prerelease && prerelease->has_value());
    EXPECT_EQ((*prerelease)->version, "1.8.30-beta.1");
}

TEST_F(UpdaterTest, ARejectedDownloadIsDeletedAndNothingIsInstalled) {
    // A signature of another file, made with the right key.
    write_file(folder_->path() / "other-file", "something else");
    // Valid for the trusted key but for other bytes, so the refusal must come from comparing the
    // content and not from the key.
    const std::string foreign_file_signature = key_->sign(folder_->path() / "other-file");
    struct Case {
        const char* what;
        std::string signature;
        json download_reply;
        const char* expected;
    };
    // Each case spoils one thing. The last two carry a correct signature, so only the transfer can
    // be at fault; the short one announces 5000 bytes more than the file holds.
    const Case cases[] = {
        {"a bad signature",
         foreign_file_signature,
         {{"status", 200}, {"body_file", artifact().string()}},
         "signature does not match the downloaded file"},
        {"another key's signature",
         other_key_->sign(artifact()),
         {{"status", 200}, {"body_file", artifact().string()}},
         "not with the trusted key"},
        {"a download cut short",
         key_->sign(artifact()),
         {{"status", 200},
          {"body_file", artifact().string()},
          {"headers", {{"Content-Length", std::to_string(fs::file_size(artifact()) + 5000)}}}},
         "error sending request"},
        {"an answer that is no archive",
         key_->sign(artifact()),
         {{"status", 404}, {"body", "Not Found"}},
         "status: 404"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        serve(release("1.9.0", item.signature), item.download_reply);
        // A new updater for each case, so no offer or download of the case before can influence
        // it.
        auto updater = make_updater();
        auto offer = updater.check(kTimeout);
        ASSERT_TRUE(offer && offer->has_value());
        // No progress callback: the download has to work without one.
        auto downloaded = updater.download((*offer)->rid, kTimeout, nullptr);
        ASSERT_FALSE(downloaded);
        EXPECT_NE(downloaded.error().find(item.expected), std::string::npos) << downloaded.error();
        EXPECT_TRUE(download_folder_is_empty());
        // The offer is still known by its rid, but a failed download must not leave it
        // installable.
        auto installed = updater.install((*offer)->rid);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find("has not been downloaded"), std::string::npos);
        expect_running_version_untouched();
    }
}

TEST_F(UpdaterTest, OnlyAllowedOriginsAreReachedAtEveryRedirect) {
    const std::string base = stub_.base_url();
    const std::string port = base.substr(base.rfind(':') + 1);
    const std::string document = release("1.9.0", key_->sign(artifact())).dump();
    auto redirect_to = [&](const std::string& location) {
        stub_.script({{"method", "GET"},
                      {"path", "/releases/latest.json"},
                      {"responses", {{{"status", 302}, {"headers", {{"Location", location}}}}}},
                      {"then", "repeat_last"}});
    };
    // The redirect target holds a valid release, so a redirect followed by mistake would produce
    // an offer and fail the test.
    stub_.script({{"method", "GET"},
                  {"path", "/moved/latest.json"},
                  {"responses", {{{"status", 200}, {"body", json::parse(document)}}}},
                  {"then", "repeat_last"}});

    // A redirect within the allowed origin is followed.
    redirect_to("/moved/latest.json");
    // The Location was only a path, so it resolves against the stub's own origin and stays
    // allowed.
    auto followed = make_updater().check(kTimeout);
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_TRUE(followed->has_value());

    // Plain http on the same host and port, another port, another host, a user name: refused.
    const std::vector<std::string> refused_locations = {
        "http://127.0.0.1:" + port + "/moved/latest.json", "https://127.0.0.1:1/moved/latest.json",
        "https://localhost:" + port + "/moved/latest.json", "https://user@127.0.0.1:" + port + "/moved/latest.json"};
    for (const std::string& location : refused_locations) {
        SCOPED_TRACE(location);
        redirect_to(location);
        auto refused = make_updater().check(kTimeout);
        ASSERT_FALSE(refused);
        // The wording matters: a connection that merely failed, as on port 1, would also be an
        // error, but not this one.
        EXPECT_NE(refused.error().find("not allowed"), std::string::npos) << refused.error();
    }
    // The endpoint itself outside the allowed origins: no request leaves.
    stub_.reset();
    auto elsewhere = make_updater({"https://vantrel.app"}).check(kTimeout);
    ASSERT_FALSE(elsewhere);
    EXPECT_NE(elsewhere.error().find("not allowed"), std::string::npos);
    // The reset above cleared the earlier traffic, so an empty list proves that the refusal came
    // before any connection was used for a request.
    EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(UpdaterTest, ServerFailuresAndTimeOutsReadAsNetworkFailures) {
    // The answers are used in order, 503 first and then a hang, so the two checks below cannot
    // change places.
    stub_.script({{"method", "GET"},
                  {"path", "/releases/latest.json"},
                  {"responses", {{{"status", 503}}, {{"hang", true}}}},
                  {"then", "repeat_last"}});
    auto updater = make_updater();
    auto unavailable = updater.check(kTimeout);
    ASSERT_FALSE(unavailable);
    EXPECT_NE(unavailable.error().find("status: 503"), std::string::npos) << unavailable.error();
    // The same updater is used again, which also shows that a failed check does not block the next
    // one.
    auto hung = updater.check(std::chrono::milliseconds(300));
    ASSERT_FALSE(hung);
    EXPECT_NE(hung.error().find("timed out"), std::string::npos) << hung.error();
}

}  // namespace
}  // namespace vantrel::config
