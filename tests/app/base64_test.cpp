/*
 * Pins the Base64 functions from three sides: fixed pairs of bytes and text, a round trip over all
 * byte values, and a table of refused texts with their exact messages. The decoder gives either
 * the bytes or an error text, and a separate size function has to agree with the decoded length.
 */
#include "app/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::app {
namespace {

// RFC 4648's test vectors, both ways.
TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes);
        EXPECT_EQ(base64_decoded_size(text), bytes.size());
    }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
    std::string bytes;
    // 37 is odd, so i * 37 runs through all 256 values before it repeats. Three passes put each
    // value at each of the three places in a group, since 256 leaves 1 when divided by 3, and the
    // 769th byte makes the text end in "==".
    for (int i = 0; i < 256 * 3 + 1; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xFF));
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(base64_decode(text), bytes);
}

// Only the one encoding of some bytes is accepted: what a lax decoder lets
// through is refused with what is wrong.
TEST(Base64Test, RefusesEveryTextThatIsNotTheExactEncoding) {
    // The length is checked before the symbols, so the nine bytes with a line break inside are
    // refused for their length. In "Zh==" the h stands for 33, binary 100001: only its top two
    // bits belong to the byte, and the low four must be zero.
    const std::pair<std::string, std::string> refused[] = {
        {"YQ=", "invalid Base64: the length 3 is not a multiple of 4"},
        {"Zm9vY", "invalid Base64: the length 5 is not a multiple of 4"},
        {"Zg=A", "invalid Base64: wrong padding at offset 2"},
        {"Zg==Zg==", "invalid Base64: wrong padding at offset 2"},
        {"Z===", "invalid Base64: wrong padding at offset 1"},
        {"====", "invalid Base64: wrong padding at offset 1"},
        {"Zh==", "invalid Base64: the last symbol 'h' at offset 1 has bits set past the data"},
        {"Zm9=", "invalid Base64: the last symbol '9' at offset 2 has bits set past the data"},
        {"Zm9v!A==", "invalid Base64: symbol '!' at offset 4"},
        {"Zm 9", "invalid Base64: symbol ' ' at offset 2"},
        {"Zm9v\nYg==", "invalid Base64: the length 9 is not a multiple of 4"},
        {"Zm9\n", "invalid Base64: symbol byte 0x0A at offset 3"},
        {"-_-_", "invalid Base64: symbol '-' at offset 0"},  // the URL alphabet is another one
    };
    for (const auto& [text, why] : refused) {
        SCOPED_TRACE(text);
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), why);
    }
}

}  // namespace
}  // namespace vantrel::app
