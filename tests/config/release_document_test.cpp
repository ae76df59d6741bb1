/*
 * Checks how a release's JSON becomes a version, a download and its signature for linux-x86_64,
 * and how version texts are read and ordered. The version tests mostly go through one helper that
 * parses a text and reports a failure without ending the test. The document tests pass raw JSON to
 * parse_release_document and look either at the fields it returns or at a part of its error text.
 * The tests share no state and can run in any order.
 */
#include "config/release_document.h"

#include <gtest/gtest.h>

namespace vantrel::config {
namespace {

// A text that does not parse is recorded as a failure and replaced by a default version, so the
// calling test goes on to its other comparisons.
ReleaseVersion version(std::string_view text) {
    auto parsed = parse_release_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(ReleaseVersion{});
}

TEST(ReleaseVersion, OrdersAsSemanticVersions) {
    // Each is below the next.
    const char* ascending[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",       "1.8.9",         "1.8.29",           "1.9.0",      "1.10.0",       "2.0.0",         "10.0.0"};
    // Comparing neighbours is enough for a consistent order. Several pairs would turn round if
    // compared as text: beta.2 and beta.11, 1.8.9 and 1.8.29, 1.9.0 and 1.10.0.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(version(ascending[i]), version(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(version(ascending[i + 1]), version(ascending[i]));
    }
    EXPECT_EQ(version("v1.8.29"), version("1.8.29"));
    EXPECT_EQ(version("1.8.29+build.7"), version("1.8.29"));  // build data does not count
    // Build data is ignored when comparing but kept in the text.
    EXPECT_EQ(version("1.9.0-rc.1+abc").text(), "1.9.0-rc.1+abc");
}

TEST(ReleaseVersion, RefusesWhatIsNotOne) {
    // The rows cover a wrong number of parts, leading zeros, a sign, empty identifiers, characters
    // that are not allowed, and a trailing space, which is not trimmed.
    for (const char* text : {"", "1", "1.8", "1.8.29.1", "01.8.29", "1.08.29", "1.8.-1", "1.8.x", "1.8.29-",
                             "1.8.29-rc..1", "1.8.29-01", "1.8.29+", "1.8.29-rc/1", "../1.8.29", "1.8.29 "}) {
        EXPECT_FALSE(parse_release_version(text)) << '"' << text << '"';
    }
}

TEST(ReleaseDocument, ReadsThisPlatformsEntry) {
    auto release = parse_release_document(R"({
      "version": "v1.9.0", "notes": "Corrections", "pub_date": "2026-12-01T10:00:00Z",
      "platforms": {
        "windows-x86_64": {"url": "https://vantrel.app/w.zip", "signature": "d2lu"},
        "linux-x86_64": {"url": "https://vantrel.app/vantrel-1.9.0.tar.gz", "signature": "c2ln"}}})");
    ASSERT_TRUE(release) << release.error();
    // The leading "v" of the document's version is not kept in the text.
    EXPECT_EQ(release->version.text(), "1.9.0");
    EXPECT_EQ(release->notes, "Corrections");
    EXPECT_EQ(release->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(release->url, "https://vantrel.app/vantrel-1.9.0.tar.gz");
    EXPECT_EQ(release->signature, "c2ln");

    // Notes and date may be absent. The empty signature is accepted here because the key is
    // present; only a missing key is an error at this stage.
    auto bare = parse_release_document(
        R"({"version": "1.9.0", "platforms": {"linux-x86_64": {"url": "https://a/b", "signature": ""}}})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_FALSE(bare->notes);
    EXPECT_FALSE(bare->pub_date);
}

TEST(ReleaseDocument, SaysWhatIsMissing) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The object around the 127 arrays makes 128 levels. The version and the platform entry are
    // complete, so nothing missing there can explain the refusal. The string must outlive the
    // table, which keeps only a pointer into it.
    const std::string deep = R"({"version": "1.9.0", "notes": )" + std::string(127, '[') + std::string(127, ']') +
                             R"(, "platforms": {"linux-x86_64": {"url": "x", "signature": "y"}}})";
    const Case cases[] = {
        {"<html>", "not a JSON object"},
        // Nested deeper than the program reads any JSON.
        {deep.c_str(), "not a JSON object"},
        {R"({"platforms": {}})", "no \"version\""},
        {R"({"version": "soon", "platforms": {}})", "invalid version"},
        {R"({"version": "1.9.0"})", "no \"platforms\""},
        {R"({"version": "1.9.0", "platforms": {"windows-x86_64": {"url": "x", "signature": "y"}}})",
         "no download for the platform \"linux-x86_64\""},
        {R"({"version": "1.9.0", "platforms": {"linux-x86_64": {"signature": "y"}}})", "\"url\" is missing"},
        {R"({"version": "1.9.0", "platforms": {"linux-x86_64": {"url": "x"}}})", "\"signature\" is missing"},
    };
    for (const auto& item : cases) {
        auto release = parse_release_document(item.text);
        ASSERT_FALSE(release) << item.text;
        EXPECT_NE(release.error().find(item.expected), std::string::npos) << release.error();
    }
}

}  // namespace
}  // namespace vantrel::config
