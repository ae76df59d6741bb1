// Cutting real WAV files into chunk files, checked with sox.
#include "backend/chunk_splitter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <regex>

#include "app/console.h"
#include "audio/wav_file.h"
#include "backend_test_helpers.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using backend::ChunkedUploadError;
using backend::ChunkState;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A sine tone made by sox: `format` holds sox's output options.
fs::path make_tone(const fs::path& path, const std::string& format, const std::string& length) {
    // command_output returns only text, not the exit status, so the echo after && is what signals
    // success. Sending the error stream into the same text lets the exception carry sox's own
    // message. The format options stand before the output path because sox applies them to the
    // file that follows.
    std::string command = "sox -n " + format + " " + quoted(path) + " synth " + length + " sine 440 2>&1 && echo ok";
    std::string out = command_output(command);
    if (out.find("ok") == std::string::npos) throw std::runtime_error("sox failed: " + out);
    return path;
}

std::uint64_t soxi_samples(const fs::path& path) {  // per channel, that is frames
    return std::stoull(command_output("soxi -s " + quoted(path)));
}

std::string soxi(const std::string& option, const fs::path& path) {
    std::string out = command_output("soxi " + option + " " + quoted(path));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The SHA-256 of a file's decoded samples, as sox reads them.
std::string samples_sha256(const std::string& files) {
    // Given several inputs, sox joins them in order, and raw output has no header. One file and
    // the chunks cut from it thus give the same digest when their samples agree. The caller passes
    // paths already quoted; the digest is the first 64 characters.
    return command_output("sox " + files + " -t raw - | sha256sum").substr(0, 64);
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // Directory iteration has no defined order, so the list is sorted to be repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

class ChunkSplitterTest : public ::testing::Test {
protected:
    ScratchFolder folder_{"vantrel-split-"};
    // Neither "rec" nor "chunks" exists at the start, so a split has to create both levels, and a
    // refused source can be checked for having created nothing.
    fs::path chunks_ = folder_.path() / "rec" / "chunks";
};

struct SplitCase {
    std::string name;
    std::string format;  // sox output options
    std::string length;  // sox synth length
    std::vector<std::uint64_t> frames;
};

TEST_F(ChunkSplitterTest, CutsIntoChunksOfFiveMebibytesOfAudioInTheSourceFormat) {
    // Five MiB are 5,242,880 bytes of audio. At 2 bytes a frame (mono, 16 bits) that is 2,621,440
    // frames, and at 4 bytes (stereo) 1,310,720. The last chunk takes the rest: 6,000,000 - 2 ×
    // 2,621,440 = 757,120. The lengths 163.84 s and 163.8400625 s give 2,621,440 and 2,621,441
    // frames, either side of the point where a second chunk is needed.
    const std::vector<SplitCase> cases = {
        // 375 s at 16 kHz: 6,000,000 frames.
        {"mono 16 kHz", "-r 16000 -c 1 -b 16 -e signed-integer", "375", {2'621'440, 2'621'440, 757'120}},
        {"stereo 48 kHz", "-r 48000 -c 2 -b 16 -e signed-integer", "60", {1'310'720, 1'310'720, 258'560}},
        {"exactly one chunk", "-r 16000 -c 1 -b 16 -e signed-integer", "163.84", {2'621'440}},
        {"one frame over", "-r 16000 -c 1 -b 16 -e signed-integer", "163.8400625", {2'621'440, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path source = make_tone(folder_.path() / "source.wav", c.format, c.length);
        // Clears the chunks of the case before, so that the count of files in the folder below
        // speaks for this split alone.
        fs::remove_all(chunks_);

        auto split = backend::split_wav_into_chunks(source, chunks_);
        ASSERT_TRUE(split) << split.error().text();
        ASSERT_EQ(split->size(), c.frames.size());

        std::string joined;
        std::string uuid;
        for (std::size_t i = 0; i < split->size(); ++i) {
            const ChunkState& chunk = (*split)[i];
            EXPECT_EQ(chunk.index, i);
            EXPECT_FALSE(chunk.uploaded);
            EXPECT_EQ(chunk.retry_count, 0u);
            fs::path path = chunk.path;
            EXPECT_EQ(path.parent_path(), chunks_);
            std::smatch name;
            // Kept in a named variable because the match results hold iterators into this string
            // and are read further down.
            std::string file_name = path.filename().string();
            ASSERT_TRUE(std::regex_match(file_name, name,
                                         std::regex("([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                    "[0-9a-f]{12})_chunk_([0-9]{6})\\.wav")))
                << file_name;
            if (i == 0) uuid = name[1];
            EXPECT_EQ(name[1], uuid) << "one UUID per split";
            EXPECT_EQ(std::stoul(name[2]), i);

            // The recorded size is that of the whole file, header included, and not the amount of
            // audio by which the source is cut.
            EXPECT_EQ(chunk.size_bytes, fs::file_size(path));
            EXPECT_EQ(soxi_samples(path), c.frames[i]);
            EXPECT_EQ(soxi("-r", path), soxi("-r", source));
            EXPECT_EQ(soxi("-c", path), soxi("-c", source));
            EXPECT_EQ(soxi("-b", path), "16");
            EXPECT_EQ(soxi("-e", path), "Signed Integer PCM");
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            // The mask leaves the permission bits: the owner may read and write, nobody else has
            // access.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            joined += quoted(path) + " ";
        }
        EXPECT_EQ(files_in(chunks_).size(), split->size()) << "nothing else in the folder";
        // Together the chunks hold every frame of the source, in order.
        EXPECT_EQ(samples_sha256(joined), samples_sha256(quoted(source)));
    }
}

TEST_F(ChunkSplitterTest, ASmallerChunkSizeGivesMoreChunksAndTwoSplitsNeverCollide) {
    fs::path source = make_tone(folder_.path() / "source.wav", "-r 8000 -c 1 -b 16", "1");  // 8000 frames
    auto first = backend::split_wav_into_chunks(source, chunks_, 3000);                     // 1500 frames each
    auto second = backend::split_wav_into_chunks(source, chunks_, 3000);
    ASSERT_TRUE(first && second);
    // 3000 bytes hold 1500 mono frames, so 8000 frames make five full chunks and a sixth of 500.
    // Two splits into the same folder leave 12 files, as each draws its own UUID for the names.
    ASSERT_EQ(first->size(), 6u);
    EXPECT_EQ(soxi_samples(first->back().path), 500u);
    EXPECT_NE(fs::path(first->front().path).filename(), fs::path(second->front().path).filename());
    EXPECT_EQ(files_in(chunks_).size(), 12u);
}

TEST_F(ChunkSplitterTest, RefusesSourcesItCannotCutAndLeavesNoChunkBehind) {
    // A finished file of 44 bytes is a bare header with no samples. It is the one row refused as
    // InvalidWav; the others are Io errors told apart by the start of their text.
    fs::path header_only = folder_.path() / "empty.wav";
    {
        auto writer = audio::WavWriter::create(header_only, 1, 16000);
        ASSERT_TRUE(writer && writer->finalize());
    }
    ASSERT_EQ(fs::file_size(header_only), 44u);
    fs::path not_wav = folder_.path() / "notes.wav";
    write_random_file(not_wav, 4096);

    struct RefusedCase {
        std::string name;
        fs::path source;
        ChunkedUploadError::Kind kind;
        std::string text_start;
    };
    const std::vector<RefusedCase> cases = {
        {"header only", header_only, ChunkedUploadError::Kind::InvalidWav, "invalid wav header"},
        {"32-bit float", make_tone(folder_.path() / "float.wav", "-r 16000 -c 1 -b 32 -e floating-point", "1"),
         ChunkedUploadError::Kind::Io, "io: 32-bit floating-point samples"},
        {"24-bit", make_tone(folder_.path() / "s24.wav", "-r 16000 -c 1 -b 24", "1"), ChunkedUploadError::Kind::Io,
         "io: 24-bit samples"},
        {"8-bit", make_tone(folder_.path() / "u8.wav", "-r 16000 -c 1 -b 8", "1"), ChunkedUploadError::Kind::Io,
         "io: 8-bit samples"},
        {"missing", folder_.path() / "gone.wav", ChunkedUploadError::Kind::Io, "io: No such file or directory"},
        {"not a WAV file", not_wav, ChunkedUploadError::Kind::Io, "io: not a WAV file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto split = backend::split_wav_into_chunks(c.source, chunks_);
        ASSERT_FALSE(split);
        EXPECT_EQ(split.error().kind, c.kind);
        EXPECT_EQ(split.error().text().rfind(c.text_start, 0), 0u) << split.error().text();
        EXPECT_FALSE(fs::exists(chunks_)) << "no folder and no chunk file made";
    }
}

TEST_F(ChunkSplitterTest, AWriteFailureRemovesTheChunkFileItMade) {
    // The tone has to be made before the limit is lowered: its 12,000,000 bytes of samples exceed
    // 3 MiB, and the limit would pass to the sox process as well.
    fs::path source = make_tone(folder_.path() / "source.wav", "-r 16000 -c 1 -b 16", "375");
    // Files may not grow past 3 MiB: the first chunk file fails half-way.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a file passes the limit. Ignored, it lets the
    // write fail with the "File too large" error that the test looks for.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit goes down. The hard limit keeps its value, so the old soft limit can be
    // set again without special rights.
    small.rlim_cur = 3 * 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto split = backend::split_wav_into_chunks(source, chunks_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);

    // Limit and handler are restored before the first assertion, because a failing ASSERT leaves
    // the test at once and later tests would otherwise run under the small limit.
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error().kind, ChunkedUploadError::Kind::Io);
    EXPECT_EQ(split.error().text(), "io: File too large (os error 27)");
    EXPECT_TRUE(files_in(chunks_).empty());
}

}  // namespace
}  // namespace vantrel::testing
