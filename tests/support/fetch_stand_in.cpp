/*
 * The constructor makes a test CA and a server certificate in a scratch folder, starts a Python
 * server with them and waits until it has written its two port numbers to a file. From then on
 * release(), log() and wait_for_event() reach the server over plain HTTP on its control port, by
 * way of control_call(), separately from the TLS port under test. Setup and transfer failures end
 * in an exception with a common prefix.
 */
#include "support/fetch_stand_in.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vantrel::testing {
namespace {

std::runtime_error failure(const std::string& what) { return std::runtime_error("fetch stand-in: " + what); }

// The output of openssl is discarded, so the command in the exception is the lead for running it
// again by hand.
void run_openssl(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw failure("openssl failed: " + command);
}

// A CA, and a server certificate for `host` that it issued.
void make_certificates(const std::filesystem::path& folder, const std::string& host) {
    const std::string f = folder.string();
    // The -nodes option leaves the keys without a passphrase; with one, openssl would stop to ask
    // for it.
    run_openssl(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=Vantrel-test-CA -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign -keyout '" +
        f + "/ca.key' -out '" + f + "/ca.pem'");
    run_openssl("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + host + " -keyout '" +
                f + "/key.pem' -out '" + f + "/server.csr'");
    {
        // The inner scope closes the file, and so flushes it, before openssl reads it in the next
        // command.
        std::ofstream extensions(folder / "server.ext");
        extensions << "subjectAltName=DNS:" << host << ",IP:127.0.0.1\nextendedKeyUsage=serverAuth\n";
    }
    run_openssl("openssl x509 -req -in '" + f + "/server.csr' -CA '" + f + "/ca.pem' -CAkey '" + f +
                "/ca.key' -CAcreateserial -days 1 -extfile '" + f + "/server.ext' -out '" + f + "/cert.pem'");
}

// Returning the folder lets the certificates be made inside the constructor's initializer list,
// ahead of the server that needs them.
std::filesystem::path made_in(const ScratchFolder& folder, const std::string& host) {
    make_certificates(folder.path(), host);
    return folder.path();
}

// libcurl treats any count other than the full size as an error and aborts the transfer. The data
// has no terminating zero, so the length must be passed on.
size_t append_to_string(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

std::string control_call(std::uint16_t port, const std::string& method, const std::string& path) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw failure("curl_easy_init failed");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    std::string answer;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // An explicit empty body is needed: without one, libcurl would take the POST data from its
        // read callback, which is standard input by default.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The star turns off every proxy, including one named in the environment, which could not
    // reach this machine's loopback address.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    if (curl_easy_perform(handle) != CURLE_OK) throw failure("control call " + path + " failed");
    return answer;
}

}  // namespace

// Members are initialised in the order they are declared, so the folder exists before made_in()
// fills it, and the certificate and key exist before the server starts.
FetchStandIn::FetchStandIn(std::string host)
    : host_(std::move(host)),
      folder_("vantrel-fetch-stand-in-"),
      process_({"/usr/bin/python3", std::string(VANTREL_SOURCE_DIR) + "/tests/support/fetch_stand_in.py", "--cert",
                (made_in(folder_, host_) / "cert.pem").string(), "--key", (folder_.path() / "key.pem").string(),
                "--port-file", (folder_.path() / "ports").string(), "--log", (folder_.path() / "log.jsonl").string()}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream ports(folder_.path() / "ports");
        unsigned tls = 0, control = 0;
        // A file that is missing or does not yet hold both numbers fails this read and is tried
        // again 20 ms later.
        if (ports >> tls >> control) {
            tls_port_ = static_cast<std::uint16_t>(tls);
            control_port_ = static_cast<std::uint16_t>(control);
            return;
        }
        // A server that died early is reported at once instead of after the full 20 s.
        if (process_.poll_exit()) throw failure("the server ended before it listened");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw failure("the server did not listen within 20 s");
}

void FetchStandIn::release() const { control_call(control_port_, "POST", "/release"); }

std::vector<nlohmann::json> FetchStandIn::log() const {
    std::vector<nlohmann::json> lines;
    std::istringstream text(control_call(control_port_, "GET", "/log"));
    for (std::string line; std::getline(text, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Every round fetches the whole log, so an event from before the call counts too. The deadline is
// checked after the search, which means that even zero seconds gives one look.
bool FetchStandIn::wait_for_event(const std::string& event, const std::string& path, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        for (const auto& line : log())
            if (line.value("event", "") == event && (path.empty() || line.value("path", "") == path)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vantrel::testing
