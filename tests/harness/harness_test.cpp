/*
 * Drives the harness process through its line protocol, one JSON request per line in and one JSON
 * reply per line out, and checks that a bad request costs only its own reply. call() sends a
 * request and takes its reply in one step, while send_line() with read_line() carries raw text
 * that call() would not build. Replies come back in the order of the requests, so each non-blank
 * line sent has to be read before the next call, or that call would get the wrong answer. The last
 * test also prints events through a sink inside the test process, without a harness.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness/harness.h"
#include "recording/recording_events.h"
#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

TEST(HarnessTest, AnswersEachLineAndGoesOnAfterBadInput) {
    HarnessProcess harness;
    EXPECT_EQ(harness.call("no_such_command"), (nlohmann::json{{"err", "Command no_such_command not found"}}));

    harness.send_line("this is not json");
    auto malformed = harness.read_line();
    ASSERT_TRUE(malformed);
    EXPECT_EQ((*malformed)["err"], "invalid request: not a JSON line");

    harness.send_line(R"({"args": {}})");
    auto no_cmd = harness.read_line();
    ASSERT_TRUE(no_cmd);
    EXPECT_TRUE(no_cmd->contains("err"));

    // The id returns with its JSON type kept: the number 42, not the text "42".
    harness.send_line(R"({"cmd": "Missing", "id": 42})");
    auto with_id = harness.read_line();
    ASSERT_TRUE(with_id);
    EXPECT_EQ(*with_id, (nlohmann::json{{"err", "Command Missing not found"}, {"id", 42}}));

    harness.send_line("");  // blank lines are skipped
    // Had the blank line been answered, this call would read that answer instead of its own.
    EXPECT_EQ(harness.call("still_alive")["err"], "Command still_alive not found");
    EXPECT_EQ(harness.finish(), 0);
}

// Arguments nested deeper than the file readers allow are refused from the
// raw line, before anything copies them; the harness goes on with the next line.
TEST(HarnessTest, ArgumentsNestedTooDeeplyAreRefusedAndTheNextLineIsServed) {
    const std::string refused = "invalid request: arguments nested deeper than 127 levels";
    struct Case {
        std::size_t levels;  // of nested arrays as the arguments
        bool accepted;
    };
    // 127 and 128 sit on either side of the limit. Only the arguments' own levels count: with 127
    // arrays the line is 128 deep with its outer object, and is still accepted. The last depth is
    // one at which recursive handling could exhaust the stack.
    const Case cases[] = {{1, true}, {127, true}, {128, false}, {100'000, false}};
    HarnessProcess harness;
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        ++id;
        harness.send_line("{\"cmd\": \"take_queue_load_warning\", \"id\": " + std::to_string(id) +
                          ", \"args\": " + std::string(c.levels, '[') + std::string(c.levels, ']') + "}");
        auto reply = harness.read_line();
        ASSERT_TRUE(reply) << "no reply; the harness said:\n" << harness.standard_error();
        // A refused line is answered without its id, although the request carried one.
        if (c.accepted) EXPECT_EQ(*reply, (nlohmann::json{{"ok", nullptr}, {"id", id}}));
        else EXPECT_EQ(*reply, (nlohmann::json{{"err", refused}}));
        EXPECT_EQ(harness.call("still_alive")["err"], "Command still_alive not found");
    }
    // Brackets inside texts are no nesting.
    harness.send_line("{\"cmd\": \"take_queue_load_warning\", \"args\": {\"note\": \"" + std::string(1000, '[') +
                      "\\\"\"}}");
    // The note ends in an escaped quote before the closing one, so telling text from nesting also
    // means following escapes.
    EXPECT_EQ(harness.read_line(), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(harness.finish(), 0);
}

// Replies and events keep the order of their records' fields; a reply line
// is the reply, then the request's id.
TEST(HarnessTest, LinesKeepTheFieldOrderOfTheirRecords) {
    // Lines are compared as text because parsed JSON objects are equal whatever the order of their
    // keys. Sorted by name, "current" would come before "previous" and "id" before "ok".
    OutputFile output;
    auto out = std::make_shared<harness::LineWriter>(output.fd());
    harness::PrintingEventSink sink(out);
    sink.emit("mic-device-changed", recording::to_json(recording::MicDeviceChange{"Micro B", "Micro A", "t"}));
    sink.emit("queue-updated", nullptr);
    EXPECT_EQ(output.text(),
              R"({"event":"mic-device-changed","payload":{"previous":"Micro B","current":"Micro A","timestamp":"t"}})"
              "\n"
              R"({"event":"queue-updated","payload":null})"
              "\n");

    HarnessProcess harness;
    EXPECT_EQ(harness.call_text("get_recording_health_counters"),
              R"({"ok":{"dropped_samples":0,"disk_write_errors":0,"dropped_stream_batches":0}})");
    harness.send_line(R"({"cmd": "get_recording_health_counters", "id": "a"})");
    // A missing line becomes an empty text and fails the comparison, instead of an empty optional
    // being read.
    EXPECT_EQ(harness.read_text_line().value_or(""),
              R"({"ok":{"dropped_samples":0,"disk_write_errors":0,"dropped_stream_batches":0},"id":"a"})");
    harness.send_line(R"({"cmd": "nope", "id": 3})");
    EXPECT_EQ(harness.read_text_line().value_or(""), R"({"err":"Command nope not found","id":3})");
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing
