#pragma once
// The bridge's secret for this launch: 128 bits from the kernel's random
// source, known only to the bridge script of the application's own pages.
// A call that does not carry it came from somewhere else (a frame of
// another origin) and reaches no command.

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vantrel::shell {

class BridgeSecret {
public:
    static std::expected<BridgeSecret, std::string> generate();

    // 32 lower-case hexadecimal digits.
    const std::string& text() const { return text_; }
    // Compares in a time that does not depend on where `candidate` differs.
    bool matches(std::string_view candidate) const;

private:
    explicit BridgeSecret(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace vantrel::shell
