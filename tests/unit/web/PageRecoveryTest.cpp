#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <vector>
#include "web/NavigationRules.h"
#include "web/PageRecovery.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;

struct VirtualClock {
    std::chrono::steady_clock::time_point now{};
    auto function() {
        return [this] { return now; };
    }
};

TEST(PageRecovery, TheFirstEndReloadsAnotherSoonAfterShowsTheFailedPage) {
    using Outcome = PageRecovery::Outcome;
    struct Step { int window; std::chrono::seconds after; Outcome outcome; };
    // Seconds since the previous step; each window is counted on its own.
    const std::vector<Step> steps = {
        {0, 0s, Outcome::Reload},
        {1, 1s, Outcome::Reload},           // another window's end changes nothing for the first
        {0, 5s, Outcome::ShowFailedPage},   // soon after its first
        {0, 59s, Outcome::ShowFailedPage},  // counted from the latest end, not the first
        {0, 61s, Outcome::Reload},          // a long while later: one more try
        {1, 0s, Outcome::Reload},
        {1, 60s, Outcome::Reload},          // exactly at the limit is no longer soon
    };
    VirtualClock clock;
    PageRecovery recovery(clock.function());
    int index = 0;
    for (const auto& step : steps) {
        clock.now += step.after;
        EXPECT_EQ(recovery.processEnded(step.window), step.outcome) << "step " << index;
        ++index;
    }
}

TEST(RepeatedRequestGuard, OneAtATimeAndNothingRightAfterTheAnswer) {
    VirtualClock clock;
    RepeatedRequestGuard guard(clock.function());
    int page = 0, otherPage = 0;
    EXPECT_TRUE(guard.begin(&page));
    EXPECT_FALSE(guard.begin(&page)) << "while the first is open";
    EXPECT_TRUE(guard.begin(&otherPage)) << "another page is not held back";
    clock.now += 30s;
    EXPECT_FALSE(guard.begin(&page)) << "still open, however long";
    guard.answered(&page);
    clock.now += 9s;
    EXPECT_FALSE(guard.begin(&page)) << "right after the answer";
    clock.now += 1s;
    EXPECT_TRUE(guard.begin(&page)) << "a while after the answer";
}

TEST(PostsFromOutside, OnlyFormsOfOtherOriginsToTheLocalServerAreStopped) {
    const Url server = *Url::parse("http://127.0.0.1:8765/");
    struct Case { const char* from; const char* to; const char* method; bool stopped; };
    const std::vector<Case> cases = {
        {"https://checkout.stripe.com/pay", "http://127.0.0.1:8765/rechnung", "POST", true},
        {"http://127.0.0.2/x", "http://127.0.0.1:8765/", "POST", true},
        {"http://127.0.0.1:9999/", "http://127.0.0.1:8765/", "PUT", true},          // another port is another origin
        {"http://localhost:8765/", "http://127.0.0.1:8765/", "POST", true},        // and another name
        {"https://checkout.stripe.com/pay", "http://127.0.0.1:8765/rechnung", "GET", false},  // a link
        {"http://127.0.0.1:8765/form", "http://127.0.0.1:8765/save", "POST", false},         // the server's own form
        {"https://checkout.stripe.com/pay", "https://checkout.stripe.com/next", "POST", false},
        {"about:blank", "http://127.0.0.1:8765/save", "POST", false},  // our own pages have no origin of a site
    };
    for (const auto& c : cases) {
        NavigationAction action;
        action.fromPage = Url::parse(c.from);
        action.url = Url::parse(c.to);
        action.method = c.method;
        EXPECT_EQ(postsFromOutside(action, server), c.stopped) << c.from << " -> " << c.to << " " << c.method;
    }
    NavigationAction noPage;
    noPage.url = Url::parse("http://127.0.0.1:8765/");
    noPage.method = "POST";
    EXPECT_FALSE(postsFromOutside(noPage, server)) << "a view that shows nothing yet";
}

} // namespace
} // namespace quillora
