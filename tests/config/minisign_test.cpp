// Minisign signatures checked against signatures the minisign tool makes
// with a key pair of the test's own.

#include "config/minisign.h"

#include <gtest/gtest.h>

#include "app/base64.h"
#include "config/update_test_support.h"

namespace vantrel::config {
namespace {

using testing::read_file;
using testing::ScratchFolder;
using testing::SigningKey;
using testing::write_file;

// GoogleTest builds a new fixture object for each test, so SetUp writes the content again into a
// fresh scratch folder and no test sees a file another one has changed.
class MinisignTest : public ::testing::Test {
protected:
    void SetUp() override { write_file(file_, "the program's archive, byte for byte\n"); }

    // The function-local static is built on the first call and then kept, so all the tests of one
    // run sign with the same key pair and pay for making it once.
    static const SigningKey& key() {
        static const SigningKey shared;
        return shared;
    }
    // It has a static of its own, so this is a second SigningKey object, which plays the signer
    // the program does not trust.
    static const SigningKey& other_key() {
        static const SigningKey shared;
        return shared;
    }

    // This must stay declared before file_, because members are initialised in declaration order
    // and file_ takes its path from it.
    ScratchFolder folder_;
    std::filesystem::path file_ = folder_ / "update.tar.gz";
};

TEST_F(MinisignTest, BothSignatureFormsOfTheRightKeyVerify) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
        // The loop's flag picks the form and the third argument becomes the trusted comment, so
        // the parsed result can be held against both.
        const std::string signature = key().sign(file_, legacy, "timestamp:1 file:update.tar.gz");
        auto parsed = parse_minisign_signature(signature);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->form, legacy ? MinisignForm::Legacy : MinisignForm::Prehashed);
        EXPECT_EQ(parsed->trusted_comment, "timestamp:1 file:update.tar.gz");
        auto verified = verify_minisign_file(file_, signature, key().public_key());
        EXPECT_TRUE(verified) << verified.error();
    }
}

TEST_F(MinisignTest, EveryForgeryFailsWithATextAboutTheSignature) {
    const std::string good = key().sign(file_);
    const std::string good_legacy = key().sign(file_, true);

    // The other key's signature, with its key id rewritten to the trusted one's.
    auto forged_id = parse_minisign_signature(other_key().sign(file_));
    // This shows that the starting point parses as a signature, so a later refusal comes from the
    // rewritten key id and not from malformed text.
    ASSERT_TRUE(forged_id);
    std::string forged_text = *app::base64_decode(other_key().sign(file_));
    {
        const auto ours = *parse_minisign_public_key(key().public_key());
        // In a minisign signature the first line is the untrusted comment and the second the
        // Base64 of the algorithm, key id and signature bytes, so the line wanted starts after the
        // first newline.
        const auto lines_start = forged_text.find('\n') + 1;
        const auto line_end = forged_text.find('\n', lines_start);
        std::string line = *app::base64_decode(forged_text.substr(lines_start, line_end - lines_start));
        // The two algorithm bytes come first, hence the offset of 2. Only the key id is
        // overwritten, and the signature bytes remain the other key's.
        std::copy(ours.key_id.begin(), ours.key_id.end(), line.begin() + 2);
        forged_text.replace(lines_start, line_end - lines_start, app::base64_encode(line));
    }
    // The trusted comment changed after signing.
    std::string changed_comment = *app::base64_decode(good);
    // The 18 is the length of the searched text, newline included, so the "x" goes in right before
    // the comment's first character. The newline is needed in the search: without it the match
    // would fall inside "untrusted comment: " on the first line.
    changed_comment.replace(changed_comment.find("\ntrusted comment: ") + 18, 0, "x");

    struct Case {
        const char* what;
        std::string signature;
        std::string public_key;
        std::string file_content;  // empty: the signed content
        std::string expected;      // part of the text
    };
    // The first changed file differs from the signed one in a single letter and keeps its length,
    // so a comparison of sizes alone would miss it.
    const Case cases[] = {
        {"another key's signature", other_key().sign(file_), key().public_key(), "", "not with the trusted key"},
        {"another key under the trusted key's id", app::base64_encode(forged_text), key().public_key(), "",
         "does not match"},
        {"a changed file (pre-hashed)", good, key().public_key(), "the program's archive, byte for bytE\n",
         "does not match the downloaded file"},
        {"a changed file (legacy)", good_legacy, key().public_key(), "x", "does not match the downloaded file"},
        {"a cut file", good, key().public_key(), "the program's", "does not match"},
        {"a changed trusted comment", app::base64_encode(changed_comment), key().public_key(), "", "global signature"},
        {"no signature", "", key().public_key(), "", "no signature"},
        {"a signature that is not Base64", "not base64!", key().public_key(), "", "not Base64"},
        {"a public key that is not one", good, app::base64_encode(std::string("untrusted comment: x\nRWQ=\n")), "",
         "not an Ed25519 minisign key"},
        {"no public key built in", good, "", "", "no public key"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        if (!item.file_content.empty()) write_file(file_, item.file_content);
        auto verified = verify_minisign_file(file_, item.signature, item.public_key);
        ASSERT_FALSE(verified);
        // Whatever the cause, the text must mention the signature; the next check then looks for
        // the part that belongs to this case.
        EXPECT_NE(verified.error().find("signature"), std::string::npos) << verified.error();
        EXPECT_NE(verified.error().find(item.expected), std::string::npos) << verified.error();
        // SetUp runs once per test and not once per case, so the signed content has to be put back
        // here before the next round.
        write_file(file_, "the program's archive, byte for byte\n");
    }
}

TEST_F(MinisignTest, AMissingFileIsAFailureNotAMatch) {
    // Signing comes before the removal because it needs the file's content; the signature itself
    // is therefore good, and only the file is absent.
    const std::string signature = key().sign(file_);
    std::filesystem::remove(file_);
    auto verified = verify_minisign_file(file_, signature, key().public_key());
    ASSERT_FALSE(verified);
    EXPECT_NE(verified.error().find("cannot be read"), std::string::npos) << verified.error();
}

}  // namespace
}  // namespace vantrel::config
