/*
 * Checks the two texts an AppError gives: text(), a prefix for the kind followed by the raw
 * message, and debug_text(), the variant's name around the quoted message. One table drives both,
 * and its broken WAV entry also shows that kind and path can be read back.
 */
#include "app/app_error.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

TEST(AppErrorTest, DisplayAndDebugForms) {
    struct Case {
        AppError error;
        const char* text;
        const char* debug;
    };
    const Case cases[] = {
        {AppError::recorder("Already recording"), "recorder: Already recording", R"(Recorder("Already recording"))"},
        {AppError::broken_wav(R"(C:\Users\me\rec.wav)", "data chunk too short"),
         R"(broken wav at C:\Users\me\rec.wav: data chunk too short)",
         R"(BrokenWav { path: "C:\\Users\\me\\rec.wav", detail: "data chunk too short" })"},
        {AppError::queue(""), "queue: ", R"(Queue(""))"},
        {AppError::api("401 \"Unauthorized\"\nretry"), "api: 401 \"Unauthorized\"\nretry",
         R"(Api("401 \"Unauthorized\"\nretry"))"},
        {AppError::io("tab\there, bell\a, it's é"), "io: tab\there, bell\a, it's é",
         R"(Io("tab\there, bell\u{7}, it's é"))"},
        {AppError::system_audio("no monitor source"), "system audio: no monitor source",
         R"(SystemAudio("no monitor source"))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.debug_text(), c.debug);
    }
    // Index 1 is the broken WAV case; a case inserted before it would break both checks.
    EXPECT_EQ(cases[1].error.kind(), AppError::Kind::BrokenWav);
    EXPECT_EQ(cases[1].error.path(), R"(C:\Users\me\rec.wav)");
}

}  // namespace
}  // namespace vantrel::app
