// The capture paths' sample conversions, levels, slow-writing warnings and
// the level numbers the page reads.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/json_text.h"
#include "audio/sample_conversion.h"
#include "recording/capture_state.h"
#include "recording/mic_capture.h"

namespace {

using namespace vantrel::audio;
using namespace vantrel::recording;

TEST(SampleConversion, MicrophoneFramesBecomeTheirMean) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> in;
        unsigned channels;
        std::vector<std::int16_t> out;
    };
    // Integer means drop the fraction: (-100 - 301) / 2 = -200.5 gives -200, and the lone 7 is
    // still divided by two channels, 3.5 giving 3. The pair of 32767 sums to 65534, so the sum
    // needs more than 16 bits.
    const Case cases[] = {
        {"mono unchanged", {1, -2, 32767, -32768}, 1, {1, -2, 32767, -32768}},
        {"stereo averaged", {100, 300, -100, -301, 32767, 32767}, 2, {200, -200, 32767}},
        {"odd count: the lone sample halved", {10, 20, 7}, 2, {15, 3}},
        {"mean truncated toward zero", {-3, 0}, 2, {-1}},
        {"zero channels read as one", {5, 6}, 0, {5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> out;
        LevelSum level;
        downmix_to_mono(std::span<const std::int16_t>(c.in), c.channels, false, out, level);
        EXPECT_EQ(out, c.out);
        // The level counts the mono samples produced, not the input: six stereo values count as
        // three.
        EXPECT_EQ(level.count, c.out.size());
    }
}

TEST(SampleConversion, FloatMicrophoneFramesAreScaledClampedAndTruncated) {
    // Five stereo pairs and one lone sample. The pair 0.25 and 0 averages 0.125, and 0.125 × 32767
    // = 4095.875 becomes 4095; the lone 0.3 gives 0.15 × 32767 = 4915.05, so 4915.
    const std::vector<float> in = {0.5f, 0.5f, 1.5f, 1.5f, -1.0f, -1.0f, -2.0f, -2.0f, 0.25f, 0.0f, 0.3f};
    std::vector<std::int16_t> out;
    LevelSum level;
    downmix_to_mono(std::span<const float>(in), 2, false, out, level);
    // 0.5 → 16383.5 → 16383; 1.5 clamps to 32767; -1 → -32767; -2 → -32768;
    // (0.25 + 0) / 2; the lone 0.3 is divided by 2 as well.
    EXPECT_EQ(out, (std::vector<std::int16_t>{16383, 32767, -32767, -32768, 4095, 4915}));
}

// A pause keeps the number of samples and replaces their values with zeros, so the recording's
// length still follows the clock. The float overload measures the sound that came in; the integer
// overload's level is that of the silence.
TEST(SampleConversion, PauseWritesZerosWhileOnlyFloatLevelsFollowTheSound) {
    const std::vector<float> floats(480, 0.5f);
    const std::vector<std::int16_t> ints(480, 16384);
    std::vector<std::int16_t> out;

    LevelSum float_level;
    downmix_to_mono(std::span<const float>(floats), 1, true, out, float_level);
    EXPECT_EQ(out, std::vector<std::int16_t>(480, 0));
    EXPECT_NEAR(*float_level.level(), 1.0f, 1e-6);  // 0.5 × 3, capped at 1

    LevelSum int_level;
    // The vector still holds the 480 zeros of the first call. The function replaces its content;
    // appending would leave 960 values.
    downmix_to_mono(std::span<const std::int16_t>(ints), 1, true, out, int_level);
    EXPECT_EQ(out, std::vector<std::int16_t>(480, 0));
    EXPECT_EQ(*int_level.level(), 0.0f);
}

TEST(SampleConversion, SystemFloatSamplesAreClampedOneByOne) {
    const std::vector<float> in = {1.5f, -1.0f, -1.5f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
    std::vector<std::int16_t> out;
    LevelSum level;
    float_to_pcm16(in, out, level);
    // The lower bound differs from the microphone's float path: here -1.5 is held at -1 and gives
    // -32767, whereas there a mean of -2 ends at -32768. NaN becomes silence.
    EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32767, -32767, 16383, 0}));
    EXPECT_EQ(level.count, in.size());
}

TEST(SampleConversion, LevelIsThreeTimesTheRmsCappedAtOne) {
    struct Case {
        std::vector<std::int16_t> samples;
        float level;
    };
    // Each pair has a mean of zero, so only a level built on squares can see it. 3277 / 32767 is
    // about 0.1 and gives 0.3; 16384 / 32767 is about 0.5 and would give 1.5, hence the cap.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0.0f},
        {{3277, -3277}, static_cast<float>(3277.0 / 32767.0 * 3.0)},
        {{16384, -16384}, 1.0f},
    };
    for (const auto& c : cases) {
        LevelSum level;
        measure_pcm16(c.samples, level);
        EXPECT_NEAR(*level.level(), c.level, 1e-6);
    }
    // With no samples there is no level at all, which callers can tell apart from the 0.0 of
    // measured silence. Check for a value before dereferencing.
    EXPECT_FALSE(LevelSum{}.level());
}

TEST(SampleConversion, SlowWritingIsReportedAtEachMultipleOf4800LostSamples) {
    struct Case {
        std::uint64_t before, after;
        std::optional<int> figure_ms;
    };
    // A warning is due when before / 4800 and after / 4800 differ as whole numbers: 9000 to 9600
    // goes from 1 to 2, while 9600 to 9601 stays at 2. The figure is the total lost so far at 48
    // samples per millisecond, cut to a whole number: 20000 / 48 = 416. Crossing several multiples
    // in one step still gives a single warning.
    const Case cases[] = {
        {0, 4799, std::nullopt}, {0, 4800, 100},    {4800, 9000, std::nullopt},
        {9000, 9600, 200},       {100, 20000, 416}, {9600, 9601, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " → " << c.after);
        auto warning = slow_write_warning(c.before, c.after);
        // Fatal on a mismatch, because the block below dereferences the expected figure whenever a
        // warning came back.
        ASSERT_EQ(warning.has_value(), c.figure_ms.has_value());
        if (warning) {
            EXPECT_EQ(*warning, "Écriture audio ralentie (~" + std::to_string(*c.figure_ms) +
                                    " ms manquants sur le fichier). Vérifiez l'espace disque si cela se répète.");
        }
    }
}

// A level reaches the page as the shortest decimal that reads back as the
// same 32-bit float, written by the replies' JSON writer; null when not finite.
TEST(SampleConversion, LevelsReachThePageAsTheShortestFloatText) {
    const std::pair<float, const char*> cases[] = {
        {0.25f, "0.25"},
        {0.1f, "0.1"},
        {0.0f, "0.0"},
        {1.0f, "1.0"},
        {-0.5f, "-0.5"},
        {0.0010037329f, "0.0010037329"},  // nlohmann's own writer gives 0.0010037329000000001
        {0.001021586f, "0.001021586"},
        {1e-45f, "1e-45"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::nanf(""), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [level, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(vantrel::app::compact_json_text(float32_json(level)), text);
    }

    // Across the range of levels, every text is the float's shortest one and
    // reads back as the same float.
    int checked = 0;
    // 0x3f800000 is the bit pattern of 1.0f, and non-negative floats sort like their bit patterns,
    // so the loop walks from 0 up to 1 through the subnormals and the exponents between. The odd
    // step varies the low bits and leaves about 259,900 values to check.
    for (std::uint32_t bits = 0; bits <= 0x3f800000u; bits += 4099, ++checked) {
        float level = 0.0f;
        // Copying the bytes reinterprets the bits without breaking the aliasing rules.
        std::memcpy(&level, &bits, sizeof level);
        const std::string text = vantrel::app::compact_json_text(float32_json(level));
        std::string shortest = fmt::format("{}", level);
        // A text made of digits alone, such as "0", gets ".0" to match the JSON form. One with a
        // point or an exponent, such as "1e-45", stays as it is.
        if (shortest.find_first_not_of("0123456789") == std::string::npos) shortest += ".0";
        ASSERT_EQ(text, shortest) << "bits " << bits;
        float back = 0.0f;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, level) << text;
    }
    EXPECT_GT(checked, 200'000);
}

TEST(SampleConversion, HealthCountersKeepTheirOrderAndReset) {
    // The counters are shared by the whole process, so anything run earlier could have raised
    // them. Resetting here, and again at the end, keeps this test independent of its neighbours.
    reset_recording_health_counters();
    add_dropped_samples(7);
    add_disk_write_error();
    // Comparing the dumped text rather than the parsed values also fixes the order of the keys.
    EXPECT_EQ(to_json(get_recording_health_counters()).dump(),
              R"({"dropped_samples":7,"disk_write_errors":1,"dropped_stream_batches":0})");
    reset_recording_health_counters();
    EXPECT_EQ(dropped_samples_count(), 0u);
    EXPECT_EQ(disk_write_error_count(), 0u);
}

}  // namespace
