#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "backend/api_client.h"

namespace vantrel::backend {
namespace {

// The identity is SipHash-1-3 (keys 0, 0) of host, 0xFF, user, 0xFF, os,
// 0xFF in lower-case hexadecimal without leading zeros. The values were
// computed by an independent SipHash implementation.
TEST(DeviceIdTest, HashesHostUserAndOsEachFollowedByFF) {
    const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
        {"abc", "abc", "Windows", "desktop-271a8b5c2e7bcda"},  // the leading zero digit is not written
        {"hôte", "marie", "Linux", "desktop-2511e15f6709e4ba"},
        {"ab", "cabc", "Linux", "desktop-da37877015e6a6ce"},  // no length prefix, yet not "abc"/"abc"
        {"", "", "", "desktop-23521e9c0660c1a2"},
    };
    for (const auto& [host, user, os, id] : cases)
        EXPECT_EQ(compute_device_id(host, user, os), id) << host << "/" << user;
    EXPECT_NE(compute_device_id("ab", "cabc", "Linux"), compute_device_id("abc", "abc", "Linux"));
}

}  // namespace
}  // namespace vantrel::backend
