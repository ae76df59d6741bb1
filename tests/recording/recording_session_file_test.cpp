// "recording_session.json": its text, its file, and the reading of what
// older versions left in it.

#include "recording/recording_session_file.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/utc_time.h"
#include "support/scratch_folder.h"

namespace vantrel::recording {
namespace {

namespace fs = std::filesystem;
using testing::permission_bits;
using testing::read_file;
using testing::write_file;

// Fills in just the two folders these tests rely on, and creates neither of them. The session file
// is expected directly in data_dir, not under "audio".
app::AppDataPaths paths_in(const fs::path& folder) {
    app::AppDataPaths paths;
    paths.data_dir = folder;
    paths.audio_dir = folder / "audio";
    return paths;
}

TEST(RecordingSessionFileTest, TheTextIsIndentedWithItsKeysInAlphabeticalOrder) {
    // The quotes in the title come out escaped while the accented letter stays as plain UTF-8, and
    // the text ends at the closing brace with no newline.
    EXPECT_EQ(serialize_recording_session("Réunion \"1\"", "2025-03-14T09:26:53.589+00:00"),
              "{\n  \"started_at\": \"2025-03-14T09:26:53.589+00:00\",\n  \"title\": \"Réunion \\\"1\\\"\"\n}");
    // A missing title is still written, as null, so the key is present either way.
    EXPECT_EQ(serialize_recording_session(std::nullopt, "2025-03-14T09:26:53+00:00"),
              "{\n  \"started_at\": \"2025-03-14T09:26:53+00:00\",\n  \"title\": null\n}");
}

TEST(RecordingSessionFileTest, TheFileIsPrivateWrittenWholeAndClearedQuietly) {
    testing::ScratchFolder folder;
    const auto paths = paths_in(folder.path());
    // Taken before the write so that it is a lower bound for the start time the write puts in the
    // file.
    const auto before = std::chrono::system_clock::now();
    write_recording_session(paths, "Réunion 1");
    const auto path = folder / "recording_session.json";
    EXPECT_EQ(permission_bits(path), 0600);
    // A leftover temporary file would mean that the write had not been completed by its final
    // step.
    EXPECT_FALSE(fs::exists(folder / "recording_session.json.tmp"));

    const std::string text = read_file(path);
    // The fields are the token, then the title. A newly written session has no token, and the
    // start time is read separately below.
    EXPECT_EQ(parse_recording_session(text), (RecordingSessionFields{std::nullopt, "Réunion 1"}));
    auto started_ms = session_started_at_ms(text);
    ASSERT_TRUE(started_ms);
    const auto before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    // The millisecond of slack below allows for rounding when the time becomes text, and the five
    // seconds above for a slow machine. The cast keeps the comparison between signed numbers.
    EXPECT_GE(static_cast<std::int64_t>(*started_ms), before_ms - 1);
    EXPECT_LT(static_cast<std::int64_t>(*started_ms), before_ms + 5000);
    // The closing quote in the searched text pins the offset to the end of the time.
    EXPECT_NE(text.find("+00:00\""), std::string::npos) << text;
    EXPECT_EQ(read_recording_session(paths), text);

    clear_recording_session(paths);
    EXPECT_FALSE(fs::exists(path));
    clear_recording_session(paths);  // a missing file is no failure
    EXPECT_EQ(read_recording_session(paths), std::nullopt);
}

TEST(RecordingSessionFileTest, FieldsAreTakenOnlyFromTexts) {
    // A value of the wrong type counts as absent, so a token of 5 gives empty fields, not a
    // failure. No fields at all is a different result, kept for text that is not a JSON object.
    const std::pair<const char*, std::optional<RecordingSessionFields>> cases[] = {
        {R"({"started_at": "x", "title": "t"})", RecordingSessionFields{std::nullopt, "t"}},
        {R"({"token": "k", "title": null})", RecordingSessionFields{"k", std::nullopt}},
        {R"({"token": 5, "title": ["t"], "other": 1})", RecordingSessionFields{}},
        {"[]", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [text, fields] : cases) EXPECT_EQ(parse_recording_session(text), fields) << text;
}

TEST(RecordingSessionFileTest, TheStartTimeIsReadAsMillisecondsSinceTheEpoch) {
    // The first two texts name one instant: 10:26:53.589 at +01:00 is 09:26:53.589 in UTC, hence
    // the same number. A start time already given as a number is refused, not taken as
    // milliseconds.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {R"({"started_at": "2025-03-14T09:26:53.589+00:00"})", 1741944413589},
        {R"({"started_at": "2025-03-14T10:26:53.589+01:00"})", 1741944413589},
        {R"({"started_at": "yesterday"})", std::nullopt},
        {R"({"started_at": 1741944413589})", std::nullopt},
        {R"({"title": "t"})", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(session_started_at_ms(text), ms) << text;
}

TEST(RecordingSessionFileTest, ATokenIsAlwaysStrippedAndHandedBackOnlyWhenItIsAText) {
    struct Case {
        const char* text;
        std::optional<std::string> new_text;  // nothing: nothing to strip
        std::optional<std::string> token;
    };
    // Stripping rebuilds the text from the start time and title, so the unknown key "x" goes along
    // with the token. The token 7 is removed too, but not handed back because it is not a text.
    const Case cases[] = {
        {R"({"token": "k1", "started_at": "2025-01-01T00:00:00+00:00", "title": "t", "x": 1})",
         "{\n  \"started_at\": \"2025-01-01T00:00:00+00:00\",\n  \"title\": \"t\"\n}", "k1"},
        {R"({"token": "k2", "title": "Réunion"})", "{\n  \"title\": \"Réunion\"\n}", "k2"},
        {R"({"token": "k3"})", "{}", "k3"},
        {R"({"token": 7, "title": "t"})", "{\n  \"title\": \"t\"\n}", std::nullopt},
        {R"({"started_at": "2025-01-01T00:00:00+00:00", "title": "t"})", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto stripped = strip_session_token(c.text);
        ASSERT_EQ(stripped.has_value(), c.new_text.has_value());
        // The assertion above has matched the two optionals, so past this point the expected text
        // holds a value.
        if (!stripped) continue;
        EXPECT_EQ(stripped->text, *c.new_text);
        EXPECT_EQ(stripped->token, c.token);
        EXPECT_EQ(stripped->text.find("token"), std::string::npos);
    }
}

TEST(RecordingSessionFileTest, APendingMergeIsAddedToTheFileAndReadBackWhole) {
    testing::ScratchFolder folder;
    const auto paths = paths_in(folder.path());
    // The file starts out with a token, to show that adding a merge rewrites it without one while
    // the start time and title stay.
    write_file(folder / "recording_session.json",
               R"({"started_at": "2025-03-14T09:26:53+00:00", "title": "Revue", "token": "OLD"})");
    ASSERT_TRUE(write_pending_merge(paths, PendingMerge{"20250314_092653_1a2b3c4d", 0.0, 0.412}));
    const std::string text = read_file(folder / "recording_session.json");
    // Keys are sorted inside the nested object as well, and the whole offset keeps its decimal
    // part as 0.0.
    EXPECT_EQ(text,
              "{\n  \"pending_merge\": {\n    \"mic_offset\": 0.0,\n    \"recording\": \"20250314_092653_1a2b3c4d\",\n"
              "    \"system_offset\": 0.412\n  },\n  \"started_at\": \"2025-03-14T09:26:53+00:00\",\n"
              "  \"title\": \"Revue\"\n}");
    EXPECT_EQ(permission_bits(folder / "recording_session.json"), 0600);
    EXPECT_EQ(parse_pending_merge(text), (PendingMerge{"20250314_092653_1a2b3c4d", 0.0, 0.412}));
    EXPECT_EQ(parse_recording_session(text)->title, "Revue");

    struct Case {
        const char* text;
        bool whole;
    };
    // A whole number passes as an offset. One bad member voids the entire merge: a negative,
    // textual or missing offset, an empty name, or a name that steps out of its folder such as
    // "../k". The list type is spelled out because bare braces would not tell the loop what its
    // elements are.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"pending_merge": {"mic_offset": 1, "recording": "k", "system_offset": 0}})", true},
             {R"({"title": "x"})", false},
             {R"({"pending_merge": {"mic_offset": -1, "recording": "k", "system_offset": 0}})", false},
             {R"({"pending_merge": {"mic_offset": 0, "recording": "../k", "system_offset": 0}})", false},
             {R"({"pending_merge": {"mic_offset": 0, "recording": "", "system_offset": 0}})", false},
             {R"({"pending_merge": {"mic_offset": "0", "recording": "k", "system_offset": 0}})", false},
             {R"({"pending_merge": {"recording": "k", "system_offset": 0}})", false},
             {R"({"pending_merge": "k"})", false},
             {"not json", false},
         })
        EXPECT_EQ(parse_pending_merge(c.text).has_value(), c.whole) << c.text;
}

}  // namespace
}  // namespace vantrel::recording
