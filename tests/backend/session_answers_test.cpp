// The one reading of the backend's answers about a chunked session.

#include "backend/session_answers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vantrel::backend {
namespace {

using ReconcileAnswer = std::expected<ReconcileResponse, ChunkedUploadError>;

// Each row goes through read_reconcile_answer, which turns a reply or a failed call either into a
// standing or into the same error handed back. Of the failures, the 404 is the one read as a
// standing, Gone; the 500, the lost answer and the stop stay errors.
TEST(SessionAnswers, EveryReconcileAnswerHasOneReading) {
    struct Case {
        const char* name;
        ReconcileAnswer answer;
        std::optional<SessionStanding> standing;  // nothing: the call's error comes back
    };
    // The first two rows differ in the flags and the action, yet both give Meeting: an id in the
    // reply settles the question even when the first field is false.
    const Case cases[] = {
        {"a meeting", ReconcileResponse{true, "m-1", std::nullopt, false},
         SessionStanding{SessionFate::Meeting, "m-1"}},
        {"a meeting decides alone", ReconcileResponse{false, "m-2", "finalize", true},
         SessionStanding{SessionFate::Meeting, "m-2"}},
        {"held without a meeting", ReconcileResponse{true, std::nullopt, "finalize", false},
         SessionStanding{SessionFate::Open, std::nullopt}},
        {"no longer held", ReconcileResponse{}, SessionStanding{SessionFate::Gone, std::nullopt}},
        {"a 404", std::unexpected(ChunkedUploadError::http("not found").with_status(404)),
         SessionStanding{SessionFate::Gone, std::nullopt}},
        {"another refusal", std::unexpected(ChunkedUploadError::http("busy").with_status(500)), std::nullopt},
        {"no answer", std::unexpected(ChunkedUploadError::http("timed out").with_answer_lost(true)), std::nullopt},
        {"stopped", std::unexpected(ChunkedUploadError::stopped()), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_reconcile_answer(c.answer);
        if (c.standing) {
            // Has to be an ASSERT, since the next line dereferences the result.
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, *c.standing);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), c.answer.error());
            // Compared by itself, so the status is covered even if equality of the errors leaves
            // it out.
            EXPECT_EQ(read.error().status, c.answer.error().status);
        }
    }
}

TEST(SessionAnswers, AFinalizeReplyGivesItsTextsAndIgnoresTheRest) {
    using nlohmann::json;
    EXPECT_EQ(read_finalize_reply(json{{"id", "m-7"}, {"transcript_text", "t"}, {"summary_text", "s"}}),
              (FinalizedSession{"m-7", ApiResult{"t", "s"}}));
    // The number 7 is not turned into the text "7", and the null transcript reads as nothing.
    // Neither spoils the summary beside them.
    EXPECT_EQ(read_finalize_reply(json{{"id", 7}, {"transcript_text", nullptr}, {"summary_text", "s"}}),
              (FinalizedSession{std::nullopt, ApiResult{std::nullopt, "s"}}));
    // An array holding the text "id" and a bare string are no objects, so there is no key to look
    // up; both give the empty result instead of an exception.
    EXPECT_EQ(read_finalize_reply(json::array({"id"})), FinalizedSession{});
    EXPECT_EQ(read_finalize_reply(json("m-7")), FinalizedSession{});
}

}  // namespace
}  // namespace vantrel::backend
