// The chunks of a session sent in order with the next one hashed ahead,
// against the stand-in backend on 127.0.0.1: the requests are those that
// upload_chunk makes one chunk at a time, byte for byte; a failure mid-way
// stops at that chunk and leaves the list ready to go on from there.
#include "backend/chunk_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/chunked_protocol.h"
#include "backend_test_helpers.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using backend::ChunkedUploadError;
using backend::ChunkState;
using json = nlohmann::json;

constexpr const char* kToken = "tok-sequence";
constexpr const char* kKey = "0b8a3c52-5a53-4d0e-9d0f-4b6f3d1b2c7a";

// The log holds headers as name and value pairs. The match is exact, upper and lower case
// included, and a missing header gives a marker text, so it cannot be mistaken for one sent with
// an empty value.
std::string header(const json& entry, std::string_view name) {
    for (const auto& h : entry["headers"])
        if (h[0] == name) return h[1];
    return "<absent>";
}

// What a chunk request puts on the wire, without the multipart boundary
// (drawn afresh for every request).
json wire_form(const json& entry) {
    json headers = json::array();
    for (const auto& h : entry["headers"]) {
        std::string value = h[1];
        // Cuts "multipart/form-data; boundary=..." down to "multipart/form-data". A value without
        // a semicolon stays whole, since find then gives npos. The body size is still compared, so
        // two requests match only if their boundaries are equally long.
        if (h[0] == "Content-Type") value = value.substr(0, value.find(';'));
        headers.push_back({h[0], value});
    }
    return {{"method", entry["method"]},
            {"path", entry["path"]},
            {"headers", headers},
            {"body_size", entry["body_size"]},
            {"parts", entry["parts"]}};
}

class ChunkSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        uploader_.pacing.sleep = [](std::chrono::milliseconds) {};  // no real back-off
        auto id = backend::start_session(uploader_, kToken, kKey, std::nullopt);
        ASSERT_TRUE(id) << id.error().text();
        session_ = *id;
    }

    // `count` chunk files of different sizes, not yet uploaded.
    std::vector<ChunkState> make_chunks(std::size_t count) {
        std::vector<ChunkState> chunks;
        // Each chunk gets its own size and seed: chunk 0 has 98,304 bytes, chunk 1 has 98,821. A
        // digest computed ahead but sent with the wrong chunk therefore shows up. The count in the
        // file name keeps the sets of different loop rounds from overwriting each other.
        for (std::uint32_t i = 0; i < count; ++i) {
            fs::path path = folder_.path() / fmt::format("c{}_chunk_{:06}.wav", count, i);
            write_random_file(path, 96 * 1024 + 517 * i, 11 + i);
            chunks.push_back(ChunkState{i, path.string(), fs::file_size(path), false, 0});
        }
        return chunks;
    }

    // The chunk requests logged since `from`.
    std::vector<json> chunk_requests(std::size_t from) const {
        std::vector<json> found;
        auto all = stub_.requests();
        // `from` is a position in the whole log, taken with logged() before the calls of interest.
        // Start requests are logged as well, so the path filter is needed before counting.
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i]["path"].get<std::string>().ends_with("/chunk")) found.push_back(all[i]);
        return found;
    }
    std::size_t logged() const { return stub_.requests().size(); }

    ScratchFolder folder_{"vantrel-chunk-sequence-"};
    // Must stay ahead of uploader_: members are initialised in declaration order, and uploader_
    // asks the stub for its base URL.
    BackendStub stub_;
    backend::ChunkedUploader uploader_{stub_.base_url(), "desktop-test", make_http(), {}};
    std::string session_;
};

TEST_F(ChunkSequenceTest, SendsTheSameRequestsAsOneChunkAtATimeWhateverTheCount) {
    // One chunk is the case with no next file to hash ahead; the larger counts go through the
    // hand-over from one chunk to the next.
    for (std::size_t count : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(fmt::format("{} chunks", count));
        const std::vector<ChunkState> fresh = make_chunks(count);

        // Both runs work on their own copy, because uploading marks a chunk as uploaded and such a
        // chunk is not sent again. `fresh` stays untouched as the source of paths for the digest
        // checks.
        std::vector<ChunkState> one_by_one = fresh;
        const std::size_t before_single = logged();
        for (auto& chunk : one_by_one)
            ASSERT_TRUE(backend::upload_chunk(uploader_, kToken, session_, chunk, std::nullopt));
        const auto single = chunk_requests(before_single);

        std::vector<ChunkState> in_order = fresh;
        std::vector<std::size_t> reported;
        const std::size_t before_sequence = logged();
        auto sent = backend::upload_chunks_in_order(uploader_, kToken, session_, in_order, std::nullopt,
                                                    [&](std::size_t position) {
                                                        reported.push_back(position);
                                                        // The list already holds the chunk as the backend took it.
                                                        EXPECT_TRUE(in_order[position].uploaded);
                                                    });
        ASSERT_TRUE(sent) << sent.error().error.text();
        const auto sequence = chunk_requests(before_sequence);

        EXPECT_EQ(in_order, one_by_one);
        std::vector<std::size_t> every(count);
        for (std::size_t i = 0; i < count; ++i) every[i] = i;
        EXPECT_EQ(reported, every);
        ASSERT_EQ(sequence.size(), count);
        ASSERT_EQ(single.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(wire_form(sequence[i]), wire_form(single[i])) << "chunk " << i;
            // Hashes checked independently of our own code.
            EXPECT_EQ(header(sequence[i], "X-Chunk-SHA256"), sha256sum(fresh[i].path));
            // The header is what the client claims; this is the digest logged for the file part
            // itself. Checking both against sha256sum ties the claim to the bytes sent.
            EXPECT_EQ(sequence[i]["parts"][1]["sha256"], sha256sum(fresh[i].path));
            EXPECT_EQ(sequence[i]["parts"][0]["value"], std::to_string(i));
            EXPECT_EQ(sequence[i]["response_status"], 200);
        }
    }
}

TEST_F(ChunkSequenceTest, AFailureMidWayStopsThereAndTheListGoesOnFromThatChunk) {
    std::vector<ChunkState> chunks = make_chunks(5);
    const std::vector<ChunkState> fresh = chunks;
    stub_.script({{"method", "POST"},
                  {"path", "/api/chunked-upload/*/chunk"},
                  {"responses", {{{"route", true}}, {{"route", true}}, {{"status", 500}}}},
                  {"then", "repeat_last"}});
    std::vector<std::size_t> reported;
    const std::size_t before = logged();
    auto sent = backend::upload_chunks_in_order(uploader_, kToken, session_, chunks, std::nullopt,
                                                [&](std::size_t position) { reported.push_back(position); });
    ASSERT_FALSE(sent);
    // The outer error adds the position in the list to the error of the chunk itself. Position and
    // chunk index agree here only because the list starts at chunk 0 without gaps.
    EXPECT_EQ(sent.error().position, 2u);
    EXPECT_EQ(sent.error().error.kind, ChunkedUploadError::Kind::MaxRetries);
    EXPECT_EQ(sent.error().error.chunk_index, 2u);
    EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(chunks[0].uploaded && chunks[1].uploaded);
    // The failed chunk and those after it are as they were.
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(chunks[i], fresh[i]) << "chunk " << i;

    auto requests = chunk_requests(before);
    // Chunks 0 and 1 take one request each, and chunk 2 takes one for each permitted attempt.
    // Hence requests[2] is attempt 1, which gives the i - 1 below.
    ASSERT_EQ(requests.size(), 2u + backend::kChunkAttempts);
    for (std::size_t i = 2; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]["parts"][0]["value"], "2") << "nothing sent past the failed chunk";
        EXPECT_EQ(header(requests[i], "X-Chunk-Attempt"), std::to_string(i - 1));
        EXPECT_EQ(header(requests[i], "X-Chunk-SHA256"), sha256sum(fresh[2].path));
    }

    // The next run sends only what is left, and the backend holds every chunk.
    stub_.reset();
    auto id = backend::start_session(uploader_, kToken, kKey, std::nullopt);
    ASSERT_TRUE(id);
    const std::size_t resumed_from = logged();
    reported.clear();
    ASSERT_TRUE(backend::upload_chunks_in_order(uploader_, kToken, *id, chunks, std::nullopt,
                                                [&](std::size_t position) { reported.push_back(position); }));
    // Chunks uploaded in the earlier run are reported too, although nothing is sent for them: five
    // reports against three requests. The callback tells which chunks are done, not how many
    // requests were made.
    EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    auto resumed = chunk_requests(resumed_from);
    ASSERT_EQ(resumed.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(resumed[i]["parts"][0]["value"], std::to_string(i + 2));
        EXPECT_EQ(header(resumed[i], "X-Chunk-SHA256"), sha256sum(fresh[i + 2].path));
    }
    for (const auto& chunk : chunks) EXPECT_TRUE(chunk.uploaded);
}

TEST_F(ChunkSequenceTest, AChunkFileGoneBeforeItsTurnFailsThereAsItWouldAlone) {
    std::vector<ChunkState> chunks = make_chunks(4);
    // Copied so that the single call gives the reference error without touching the list used in
    // the second half.
    ChunkState alone = chunks[2];
    fs::remove(chunks[2].path);
    const auto expected = backend::upload_chunk(uploader_, kToken, session_, alone, std::nullopt);
    ASSERT_FALSE(expected);

    const std::size_t before = logged();
    auto sent = backend::upload_chunks_in_order(uploader_, kToken, session_, chunks, std::nullopt, [](std::size_t) {});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().position, 2u);
    EXPECT_EQ(sent.error().error, expected.error());
    EXPECT_TRUE(sent.error().error.text().starts_with("io: lecture chunk 2")) << sent.error().error.text();
    // The missing file can come to light while chunk 1 is still going out, as the next chunk is
    // hashed ahead. The error must nevertheless wait for position 2: chunks 0 and 1 are sent,
    // chunk 2 causes no request, and its retry count stays at zero.
    EXPECT_EQ(chunk_requests(before).size(), 2u);
    EXPECT_EQ(chunks[2].retry_count, 0u);
}

}  // namespace
}  // namespace vantrel::testing
