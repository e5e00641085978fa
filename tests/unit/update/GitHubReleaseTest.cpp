/*
 * Runs a table of URL texts through Url::parse and then Updater::isGitHubRelease and compares the
 * verdict with the expected one. The accepted rows show that scheme and host ignore case and that
 * port 443 may be written out. The rejected rows cover another port, plain http, other hosts, user
 * information, an empty or filled query, a fragment, and paths that do not consist of one tag and
 * one plain file name.
 */
#include <gtest/gtest.h>
#include "update/Updater.h"

namespace quillora {
namespace {

TEST(GitHubRelease, OnlyAReleaseAssetOfTheVendorsRepository) {
    // Ends in a slash, so a row appends tag and file name directly; base + "/Q.zip" therefore
    // yields an empty tag, which is refused.
    const std::string base = "https://github.com/halvden-software-de/orvik-qes/releases/download/";
    const std::pair<std::string, bool> cases[] = {
        {base + "2.5.0/Quillora-2.5.0.zip", true},
        {"HTTPS://GitHub.COM/halvden-software-de/orvik-qes/releases/download/2.5.0/Quillora-2.5.0.zip", true},
        {"https://github.com:443/halvden-software-de/orvik-qes/releases/download/v2.5.0/Q_1+2.zip", true},
        {"https://github.com:8443/halvden-software-de/orvik-qes/releases/download/2.5.0/Q.zip", false},
        {"http://github.com/halvden-software-de/orvik-qes/releases/download/2.5.0/Q.zip", false},
        {"https://github.com.evil.example/halvden-software-de/orvik-qes/releases/download/2.5.0/Q.zip", false},
        {"https://api.github.com/halvden-software-de/orvik-qes/releases/download/2.5.0/Q.zip", false},
        {"https://user@github.com/halvden-software-de/orvik-qes/releases/download/2.5.0/Q.zip", false},
        {"https://user:pw@github.com/halvden-software-de/orvik-qes/releases/download/2.5.0/Q.zip", false},
        {base + "2.5.0/Q.zip?", false},
        {base + "2.5.0/Q.zip?x=1", false},
        {base + "2.5.0/Q.zip#", false},
        {base + "2.5.0/extra/Q.zip", false},
        {base + "Q.zip", false},
        {base + "2.5.0/", false},
        {base + "/Q.zip", false},
        {base + ".hidden/Q.zip", false},
        {base + "2.5.0/-Q.zip", false},
        {base + "2.5.0/Q..zip", false},
        {base + "../Q.zip", false},
        {base + "2.5.0/%2e%2e", false},
        {base + "2.5.0/Q%2Fx.zip", false},
        {base + "2.5.0/Q%20x.zip", false},
        {"https://github.com/Halvden-Software-DE/orvik-qes/releases/download/2.5.0/Q.zip", false},
        {"https://github.com/other/orvik-qes/releases/download/2.5.0/Q.zip", false},
    };
    for (const auto& [text, expected] : cases) {
        auto url = Url::parse(text);
        // Even the refused texts must parse: the false verdicts have to come from isGitHubRelease,
        // not from a parser that rejected the text earlier.
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(Updater::isGitHubRelease(*url), expected) << text;
    }
}

} // namespace
} // namespace quillora
