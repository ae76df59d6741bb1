/*
 * Follows a vantrel: link from the command line to the event sink, and checks the desktop entry
 * that makes the program the handler of the scheme. deep_links_in_arguments filters and normalises
 * the arguments, deep_link_payload packs the survivors into one text, and forward_deep_link reads
 * that text and emits a "deep-link" event per URL. The two ends treat a bad link differently: the
 * filter drops just that link, while the reader rejects the whole list. The sink is shared by the
 * process, so the forwarding tests install one before use and remove it afterwards.
 */
#include "desktop/deep_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/event_sink.h"
#include "desktop/deep_link_entry.h"
#include "support/recording_event_sink.h"
#include "support/scratch_folder.h"

namespace vantrel::desktop {
namespace {

// links is the expected result in normal form. The lists are compared whole, so order counts too.
struct DeepLinkCase {
    std::vector<std::string> arguments;
    std::vector<std::string> links;
};

class DeepLinksInArgumentsTest : public ::testing::TestWithParam<DeepLinkCase> {};

TEST_P(DeepLinksInArgumentsTest, KeepsOnlyShortAbsoluteLinksOfTheScheme) {
    EXPECT_EQ(deep_links_in_arguments(GetParam().arguments), GetParam().links);
}

std::vector<std::string> numbered_links(int count) {
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) links.push_back("vantrel://meetings/" + std::to_string(i));
    return links;
}

const std::string kLongest = "vantrel://m/" + std::string(kMaxDeepLinkBytes - 12, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinksInArgumentsTest,
    ::testing::Values(
        // The program path, options and other schemes are no links.
        DeepLinkCase{{"/usr/bin/vantrel", "--automation", "vantrel://meetings/42"}, {"vantrel://meetings/42"}},
        DeepLinkCase{{"https://vantrel.app/meetings/42", "file:///etc/passwd", "vantrelx://a", "vantrel"}, {}},
        // The scheme in any case, given in its normal form.
        DeepLinkCase{{"VANTREL://meetings/42"}, {"vantrel://meetings/42"}},
        DeepLinkCase{{"vantrel:meetings"}, {"vantrel:meetings"}},
        // A relative reference or a text that is no URL at all.
        DeepLinkCase{{"meetings/42", "vantrel://a b", ""}, {}},
        // 2,048 bytes pass, one more does not.
        DeepLinkCase{{kLongest, kLongest + "a", "vantrel://m/" + std::string(3000, 'a')}, {kLongest}},
        // The first eight only.
        DeepLinkCase{numbered_links(10), numbered_links(8)},
        // A path that comes to "//x" without a host has no normal form: no
        // link, and the links beside it still count.
        DeepLinkCase{{"vantrel:/..//x"}, {}},
        DeepLinkCase{{"vantrel://before/7", "vantrel:/..//x", "vantrel:/.//x", "x:/..//y", "vantrel://after/8"},
                     {"vantrel://before/7", "vantrel://after/8"}},
        // The host stays as written: its escapes are not decoded into a line
        // break, a path or a user part.
        DeepLinkCase{{"vantrel://a%0Ab", "vantrel://meeting%2F42", "vantrel://x%40evil.example", "vantrel://a%20b/c"},
                     {"vantrel://a%0Ab", "vantrel://meeting%2F42", "vantrel://x%40evil.example", "vantrel://a%20b/c"}},
        DeepLinkCase{{"vantrel://%C3%A9/x", "vantrel://Meetings/42"},
                     {"vantrel://%C3%A9/x", "vantrel://Meetings/42"}}));

// A text may be refused or normalised; both pass, as long as a returned URL holds no raw blank or
// control character. An escape such as %0A is fine, being three printable characters.
TEST(NormalUrlTest, HoldsNoBlankOrControlCharacterAndNeverFails) {
    for (const char* text : {"vantrel:/..//x", "vantrel:/.//x", "x:/..//y", "vantrel://a%0Ab", "vantrel://a%00b",
                             "vantrel://h/%0D%0A", "vantrel:%20", "vantrel://a%7Fb", "vantrel://a\tb"}) {
        auto url = normal_url(text);
        if (!url) continue;
        // Where char is signed, a byte of 0x80 or more would be negative without the cast and
        // count as a control character.
        for (const char c : *url)
            EXPECT_FALSE(static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) << text << " -> " << *url;
    }
    EXPECT_EQ(normal_url("vantrel:/..//x"), std::nullopt);
}

class ForwardDeepLinkTest : public ::testing::Test {
protected:
    void SetUp() override { install_event_sink(sink_); }
    void TearDown() override { install_event_sink(nullptr); }

    std::vector<nlohmann::json> deep_link_payloads() {
        std::vector<nlohmann::json> payloads;
        for (const auto& [name, payload] : sink_->take()) {
            EXPECT_EQ(name, "deep-link");
            payloads.push_back(payload);
        }
        return payloads;
    }

    std::shared_ptr<testing::RecordingEventSink> sink_ = std::make_shared<testing::RecordingEventSink>();
};

TEST_F(ForwardDeepLinkTest, SendsOneEventPerUrlInOrder) {
    forward_deep_link(R"( ["vantrel://meetings/42", "VANTREL://x"] )");
    EXPECT_EQ(deep_link_payloads(), (std::vector<nlohmann::json>{"vantrel://meetings/42", "vantrel://x"}));
}

// One bad element rejects the whole list: the good link in front of "not a url" is not sent
// either. The last payload lacks its closing bracket and is no JSON at all.
TEST_F(ForwardDeepLinkTest, IgnoresAPayloadThatIsNotAListOfAbsoluteUrls) {
    for (const char* payload :
         {"", "\"vantrel://x\"", "{}", "[1]", R"(["vantrel://x", "not a url"])", "[\"vantrel://x\""})
        forward_deep_link(payload);
    EXPECT_TRUE(sink_->take().empty());
}

// Both texts have balanced brackets, so depth and shape alone must rule them out. 200,000 levels
// could exhaust the stack of a reader that recursed once per level.
TEST_F(ForwardDeepLinkTest, IgnoresAPayloadNestedTooDeeply) {
    forward_deep_link(std::string(200'000, '[') + std::string(200'000, ']'));
    forward_deep_link(std::string(128, '[') + "\"vantrel://x\"" + std::string(128, ']'));
    EXPECT_TRUE(sink_->take().empty());
}

TEST_F(ForwardDeepLinkTest, ASecondLaunchKeepsTheGoodLinksBesideABadOne) {
    forward_deep_link(deep_link_payload(deep_links_in_arguments(
        std::vector<std::string>{"/p", "vantrel://before/7", "vantrel:/..//x", "vantrel://a%0Ab"})));
    EXPECT_EQ(deep_link_payloads(), (std::vector<nlohmann::json>{"vantrel://before/7", "vantrel://a%0Ab"}));
}

TEST_F(ForwardDeepLinkTest, ThePayloadOfTheFilteredLinksReadsBack) {
    forward_deep_link(
        deep_link_payload(deep_links_in_arguments(std::vector<std::string>{"/p", "vantrel://a?token=x"})));
    EXPECT_EQ(deep_link_payloads(), (std::vector<nlohmann::json>{"vantrel://a?token=x"}));
}

TEST(DeepLinkEntryTest, NamesTheProgramAndTheSchemeWithTheLinkAsArgument) {
    // In a desktop entry %u stands for a single URL, and the x-scheme-handler type is how the
    // desktop finds the program for a scheme.
    EXPECT_EQ(deep_link_entry_text("/opt/vantrel/vantrel"),
              "[Desktop Entry]\nType=Application\nName=Vantrel\nExec=/opt/vantrel/vantrel %u\nIcon=vantrel\n"
              "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/vantrel;\n");
}

TEST(DeepLinkEntryTest, TheEntryAndTheIconItNamesAreInstalledInTheUsersFolders) {
    testing::ScratchFolder home;
    testing::ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    testing::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
    const ProgramIconFile icons[] = {{16, "png of 16"}, {64, "png of 64"}};

    auto registered = register_deep_link_handler(icons);
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(*registered, EntryChange::Written);
    const std::string entry = testing::read_file(home / "data/applications/vantrel.desktop");
    EXPECT_NE(entry.find("\nIcon=vantrel\n"), std::string::npos) << entry;
    // Where the icon theme looks for the name the entry gives.
    EXPECT_EQ(testing::read_file(home / "data/icons/hicolor/16x16/apps/vantrel.png"), "png of 16");
    EXPECT_EQ(testing::read_file(home / "data/icons/hicolor/64x64/apps/vantrel.png"), "png of 64");
    EXPECT_EQ(program_icon_path(64), home / "data/icons/hicolor/64x64/apps/vantrel.png");

    // A changed icon is replaced even when the entry is current.
    const ProgramIconFile changed[] = {{16, "new png of 16"}};
    // The result speaks of the entry alone: it is AlreadyCurrent although this call rewrites the
    // 16-pixel icon. A caller can't conclude from it that no file changed.
    registered = register_deep_link_handler(changed);
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(*registered, EntryChange::AlreadyCurrent);
    EXPECT_EQ(testing::read_file(home / "data/icons/hicolor/16x16/apps/vantrel.png"), "new png of 16");
}

TEST(DeepLinkEntryTest, QuotesAProgramPathOnlyWhenItNeedsIt) {
    struct Case {
        const char* program;
        const char* word;
    };
    // A lone % would start a field code, so it is doubled, without need for quotes. Inside quotes
    // the text is unescaped twice, first as a desktop-entry string and then as a quoted argument.
    // So a quote, dollar sign or backtick gets two backslashes in front, and one backslash becomes
    // four.
    for (const Case& c : {Case{"/opt/v/vantrel", "/opt/v/vantrel"}, Case{"/opt/100%/vantrel", "/opt/100%%/vantrel"},
                          Case{"/my apps/vantrel", "\"/my apps/vantrel\""},
                          Case{"/a\"b$c`d\\e/vantrel", "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/vantrel\""}})
        EXPECT_EQ(exec_program_word(c.program), c.word) << c.program;
}

}  // namespace
}  // namespace vantrel::desktop
