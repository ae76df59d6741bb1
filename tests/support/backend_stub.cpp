#include "backend_stub.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

#ifndef VANTREL_PYTHON
#define VANTREL_PYTHON "/usr/bin/python3"
#endif

#ifndef VANTREL_BACKEND_STUB_SCRIPT
#ifndef VANTREL_SOURCE_DIR
#error "define VANTREL_SOURCE_DIR (the source tree) or VANTREL_BACKEND_STUB_SCRIPT"
#endif
// Joined by literal concatenation, so VANTREL_SOURCE_DIR has to be a quoted string.
#define VANTREL_BACKEND_STUB_SCRIPT VANTREL_SOURCE_DIR "/tests/support/backend_stub.py"
#endif

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

// The constructor's timeout message spells out "10 s", so the two change together.
constexpr auto kStartTimeout = 10s;
constexpr auto kStopTimeout = 5s;
constexpr auto kPollInterval = 10ms;
// A long because curl_easy_setopt takes variable arguments and reads a long for this option.
constexpr long kControlTimeoutMs = 10'000;

std::runtime_error failure(const std::string& what) { return std::runtime_error("backend stub: " + what); }

// Takes the error number as an argument because posix_spawn returns it rather than setting errno.
std::runtime_error system_failure(const std::string& what, int error) {
    return failure(what + ": " + std::system_category().message(error));
}

// Expects the raw waitpid status, not an exit code: a raw 256 reads as "exited with 1", a raw 9 as
// "was killed by signal 9".
std::string describe_exit(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "stopped";
}

// The file names must agree with the readers: the constructor waits for "port", and log_path()
// names "requests.jsonl". Python's -I keeps PYTHON* variables and the user's site folder from
// affecting the server.
std::vector<std::string> stub_command(const std::filesystem::path& folder, const std::optional<TlsFiles>& tls) {
    std::vector<std::string> argv{
        VANTREL_PYTHON,
        "-I",
        VANTREL_BACKEND_STUB_SCRIPT,
        "--port-file",
        (folder / "port").string(),
        "--log",
        (folder / "requests.jsonl").string(),
        "--watch-parent",
    };
    if (tls) {
        argv.insert(argv.end(), {"--tls-cert", tls->cert.string(), "--tls-key", tls->key.string()});
    }
    return argv;
}

// call_once makes concurrent first constructors wait until the one initialization is done.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl may deliver one answer in several pieces, hence the append. Returning anything but the full
// byte count would make curl abort the transfer.
size_t append_to_string(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

namespace detail {

// The argument pointers borrow argv's strings, which outlive the spawn. args[0] is used as a path,
// without a PATH search, and the final null ends the list.
ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // The test process may block or ignore signals; the stub needs the defaults.
    sigset_t none;
    // Ignored signals stay ignored across exec, unlike handlers. An inherited ignored SIGTERM
    // could leave the destructor waiting out its whole grace period.
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags posix_spawn would disregard the mask and the default set prepared above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int error = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw system_failure(std::string("cannot start ") + args[0], error);
}

// Hands out the status once: an empty result means either still running or already reported.
// WNOHANG makes waitpid return 0 for a running child, so callers can poll.
std::optional<int> ChildProcess::poll_exit() {
    if (reaped_) return std::nullopt;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return std::nullopt;
    // Once reaped, the pid may be reused by the system; this flag keeps the destructor from
    // signalling a stranger.
    reaped_ = true;
    return status;
}

// Polls for up to kStopTimeout after SIGTERM, returning as soon as the child is reaped. Only a
// child that outlasts that gets SIGKILL.
ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll_exit()) return;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid_, SIGKILL);
    // This wait may block, since SIGKILL cannot be caught or ignored; it repeats only when a
    // signal interrupts it.
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace detail

BackendStub::BackendStub() : BackendStub(std::optional<TlsFiles>{}) {}

BackendStub::BackendStub(TlsFiles tls) : BackendStub(std::optional<TlsFiles>{std::move(tls)}) {}

// folder_ is initialized before process_, whose command line needs its path. If a later step
// throws, the members already built are destroyed, so the child is still stopped.
BackendStub::BackendStub(std::optional<TlsFiles> tls)
    : tls_(tls.has_value()), folder_("vantrel-backend-stub-"), process_(stub_command(folder_.path(), tls)) {
    init_curl_once();
    const auto port_file = folder_.path() / "port";
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!std::filesystem::exists(port_file)) {
        // Checking for an early exit turns a server that fails at startup into an immediate error
        // instead of a full timeout.
        if (auto status = process_.poll_exit()) {
            throw failure("the server " + describe_exit(*status) + " before listening");
        }
        if (std::chrono::steady_clock::now() > deadline) throw failure("no port file after 10 s");
        std::this_thread::sleep_for(kPollInterval);
    }
    std::ifstream in(port_file);
    // An empty or non-numeric file fails the extraction; 0 and 70000 fail the range check.
    if (!(in >> port_) || port_ <= 0 || port_ > 65535) throw failure("unreadable port file");
}

std::string BackendStub::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Returns the body of a 200 answer. Transport errors and other statuses both throw, with the
// control path in the message.
std::string BackendStub::post_control(const std::string& path, const std::string& body) const {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw failure("curl_easy_init failed");
    std::unique_ptr<curl_slist, CurlListDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    // An empty "Expect:" stops curl from sending that header and waiting for a 100 Continue on
    // larger bodies. release() hands the list over because the append returns its head again.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    const std::string url = base_url() + path;
    std::string answer;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // curl keeps only this pointer, so body must stay alive until the transfer ends. The explicit
    // size below means curl does not look for a terminating null.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, kControlTimeoutMs);
    // Keeps curl from using signals for timeouts, which matters when the test process has several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Bypasses proxies set in the environment, which could not reach this machine's loopback
    // address.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    // The control calls go to our own child; its certificate is whatever the test made.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) throw failure(path + ": " + curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // curl reports an HTTP error status as a successful transfer, so it needs its own check.
    if (status != 200) throw failure(path + " answered " + std::to_string(status) + ": " + answer);
    return answer;
}

void BackendStub::script(const nlohmann::json& script) { post_control("/__stub/script", script.dump()); }

// This and the next two getters post to the same path and pick one field each. They are separate
// requests, so compare their results only when no meeting can be made in between.
int BackendStub::meetings() const {
    return nlohmann::json::parse(post_control("/__stub/meetings", "{}")).at("count").get<int>();
}

std::vector<nlohmann::json> BackendStub::meeting_audio() const {
    return nlohmann::json::parse(post_control("/__stub/meetings", "{}")).at("audio").get<std::vector<nlohmann::json>>();
}

std::vector<std::string> BackendStub::meeting_requests() const {
    return nlohmann::json::parse(post_control("/__stub/meetings", "{}")).at("made_by").get<std::vector<std::string>>();
}

// The server is reset before the log is measured. With 1200 bytes logged, requests() then starts
// at byte 1200; if the size cannot be read, it starts at 0.
void BackendStub::reset() {
    post_control("/__stub/reset", "{}");
    std::error_code error;
    const auto size = std::filesystem::file_size(log_path(), error);
    log_offset_ = error ? 0 : size;
}

// Reads afresh from log_offset_ without moving it, so repeated calls return the same entries again
// plus newer ones. A log that cannot be opened gives an empty list.
std::vector<nlohmann::json> BackendStub::requests() const {
    std::vector<nlohmann::json> entries;
    std::ifstream in(log_path(), std::ios::binary);
    if (!in) return entries;
    in.seekg(static_cast<std::streamoff>(log_offset_));
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // no newline yet: the line is still being written
        if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
    }
    return entries;
}

}  // namespace vantrel::testing
