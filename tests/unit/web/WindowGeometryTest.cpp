/*
 * Checks window sizes, placement and title choice as plain values, without opening a window.
 * Screens go in as visible frames; a content rectangle, an optional minimum size and the flags for
 * centring and filling come out. The invoice title is chosen from a parsed address and comes back
 * as a text key. The main window and title tests run over tables of cases, and a scoped trace
 * names the row that failed.
 */
#include <gtest/gtest.h>
#include "web/WindowGeometry.h"

namespace quillora {
namespace {

struct MainCase {
    const char* name;
    std::optional<Screen> mainScreen;
    std::vector<Screen> screens;
    Size content;
    Size minSize;
};

TEST(WindowGeometry, MainWindowFollowsTheMainScreensVisibleFrame) {
    const Screen wide{Rect{0, 0, 1000, 700}};
    const Screen small{Rect{0, 0, 700, 500}};
    const Screen large{Rect{0, 27, 1920, 1053}};
    // The expected content is the visible frame less 64 in each direction, but at least 640x480:
    // 700x500 would give 636x436 and is raised. The expected minimum is 880x640, cut down to the
    // content where that is smaller, so 1000x700 gives 880x636.
    const MainCase cases[] = {
        {"1000x700 leaves a 32 px margin", wide, {wide}, {936, 636}, {880, 636}},
        {"700x500 is raised to 640x480", small, {small}, {640, 480}, {640, 480}},
        {"large screen caps the minimum", large, {large}, {1856, 989}, {880, 640}},
        {"no main screen: first screen", std::nullopt, {wide, large}, {936, 636}, {880, 636}},
        {"main screen wins over the first", large, {wide, large}, {1856, 989}, {880, 640}},
        {"no screen at all: 1200x800 assumed", std::nullopt, {}, {1136, 736}, {880, 640}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto geometry = windowGeometry::main(c.mainScreen, c.screens);
        EXPECT_EQ(geometry.content.size(), c.content);
        ASSERT_TRUE(geometry.minSize);
        EXPECT_EQ(*geometry.minSize, c.minSize);
        EXPECT_TRUE(geometry.centred);
        EXPECT_FALSE(geometry.fillsFrame);
    }
}

TEST(WindowGeometry, DisplayFillsTheSecondScreenOnlyWhenThereIsOne) {
    const Screen primary{Rect{0, 0, 1920, 1080}};
    const Screen second{Rect{1920, 30, 1280, 994}};
    const Screen third{Rect{3200, 0, 800, 600}};

    auto two = windowGeometry::display({primary, second, third});
    EXPECT_EQ(two.content, second.visibleFrame);
    EXPECT_TRUE(two.fillsFrame);
    EXPECT_FALSE(two.centred);
    EXPECT_FALSE(two.minSize);

    for (const auto& screens : {std::vector<Screen>{primary}, std::vector<Screen>{}}) {
        auto one = windowGeometry::display(screens);
        EXPECT_EQ(one.content.size(), (Size{900, 700}));
        EXPECT_TRUE(one.centred);
        EXPECT_FALSE(one.fillsFrame);
    }
}

TEST(WindowGeometry, InvoiceTitleIsTheCalendarPreviewOnlyForExactlyTermin) {
    // The path counts after percent-decoding (%74 is t) and with its case; one trailing slash, a
    // query or a fragment changes nothing, but a further path segment does.
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8765/termin", "calendar.previewTitle"},
        {"http://127.0.0.1:8765/termin/", "calendar.previewTitle"},
        {"http://127.0.0.1:8765/termin?id=7&tag=mo", "calendar.previewTitle"},
        {"http://127.0.0.1:8765/termin#woche", "calendar.previewTitle"},
        {"http://127.0.0.1:8765/%74ermin", "calendar.previewTitle"},
        {"http://127.0.0.1:8765/termin/7", "invoice.title"},
        {"http://127.0.0.1:8765/termine", "invoice.title"},
        {"http://127.0.0.1:8765/Termin", "invoice.title"},
        {"http://127.0.0.1:8765/rechnung/12.pdf", "invoice.title"},
        {"http://127.0.0.1:8765/", "invoice.title"},
    };
    for (const auto& [address, key] : cases) {
        SCOPED_TRACE(address);
        auto url = Url::parse(address);
        ASSERT_TRUE(url);
        EXPECT_EQ(windowGeometry::invoiceTitleKey(*url), key);
    }
}

} // namespace
} // namespace quillora
