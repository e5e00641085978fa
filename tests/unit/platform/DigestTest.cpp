#include <gtest/gtest.h>
#include <regex>
#include <set>
#include "platform/Sha256.h"
#include "platform/Uuid.h"

namespace quillora {
namespace {

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256::hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256::hexOf(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string whole;
    Sha256 digest;
    for (int i = 0; i < 1000; ++i) {
        // Lengths run from 0 to 96 and start again at i = 97, so empty pieces occur as well as
        // pieces longer than SHA-256's 64-byte block.
        std::string piece(static_cast<size_t>(i % 97), static_cast<char>(i));
        whole += piece;
        digest.update(piece);
    }
    EXPECT_EQ(digest.hex(), Sha256::hexOf(whole));
}

TEST(Sha256, AfterItsDigestItStartsAnew) {
    Sha256 digest;
    digest.update("first");
    EXPECT_EQ(digest.hex(), Sha256::hexOf("first"));
    digest.update("abc");
    EXPECT_EQ(digest.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Uuid, FreshUpperCaseUuids) {
    // The fixed 4 is the version digit of a random UUID; 8, 9, A and B are the digits whose top
    // two bits are the variant 10.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = newUuidString();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace
} // namespace quillora
