#pragma once
// The error of every chunked-upload operation: splitting a recording into
// chunk files and the calls of the chunked protocol.

#include <cstdint>
#include <string>

namespace vantrel::backend {

struct ChunkedUploadError {
    enum class Kind { Io, Http, SessionLost, Integrity, MissingToken, InvalidWav, MaxRetries, Stopped };

    Kind kind = Kind::Http;
    std::string detail;             // Io, Http, Integrity (the answer's body), MaxRetries
    std::uint32_t chunk_index = 0;  // MaxRetries only
    // The HTTP status of the answer that ended the call (for MaxRetries, of
    // its last attempt); 0 when no answer did. Shown nowhere: it only lets
    // the upload tell a backend that is finalizing the session (423) or no
    // longer knows it (404) from other refusals.
    std::uint16_t status = 0;
    // An attempt of the call went out and was never answered (time-out,
    // connection cut): the backend may have done the work all the same.
    // Shown nowhere either.
    bool answer_lost = false;

    static ChunkedUploadError io(std::string text) { return {Kind::Io, std::move(text), 0, 0, false}; }
    static ChunkedUploadError http(std::string text) { return {Kind::Http, std::move(text), 0, 0, false}; }
    static ChunkedUploadError session_lost() { return {Kind::SessionLost, {}, 0, 0, false}; }
    static ChunkedUploadError integrity(std::string body) { return {Kind::Integrity, std::move(body), 0, 0, false}; }
    static ChunkedUploadError missing_token() { return {Kind::MissingToken, {}, 0, 0, false}; }
    static ChunkedUploadError invalid_wav() { return {Kind::InvalidWav, {}, 0, 0, false}; }
    static ChunkedUploadError max_retries(std::uint32_t index, std::string text) {
        return {Kind::MaxRetries, std::move(text), index, 0, false};
    }
    // A stop request (the program shutting down) ended the call while it
    // waited before its next attempt.
    static ChunkedUploadError stopped() { return {Kind::Stopped, {}, 0, 0, false}; }

    ChunkedUploadError with_status(int answer_status) && {
        status = static_cast<std::uint16_t>(answer_status);
        return std::move(*this);
    }
    ChunkedUploadError with_answer_lost(bool lost) && {
        answer_lost = lost;
        return std::move(*this);
    }

    // What the error shows: "io: {}", "http: {}", "session not found on server",
    // "integrity check failed: {}", "missing token", "invalid wav header",
    // "max retries exceeded for chunk {}: {}", "upload stopped".
    std::string text() const;

    // The form log lines carry: the member's name, then its data in
    // parentheses, texts quoted and escaped: Http("..."), MaxRetries(3, "..."),
    // SessionLost.
    std::string debug() const;

    // The status is not part of what an error says.
    friend bool operator==(const ChunkedUploadError& a, const ChunkedUploadError& b) {
        return a.kind == b.kind && a.detail == b.detail && a.chunk_index == b.chunk_index;
    }
};

}  // namespace vantrel::backend
