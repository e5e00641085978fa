#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include "TestPanel.h"
#include "TrayDesktop.h"
#include "platform/Files.h"
#include "platform/linux/gtk/tray/TrayButton.h"
#include "platform/linux/gtk/tray/TrayStatusItem.h"

using namespace quillora;
using namespace quillora::test;
namespace fs = std::filesystem;

namespace {

class StatusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrayDesktop& desktop = TrayDesktop::get();
        // The tests expect an undocked icon, so no system tray may own the tray selection when one
        // begins.
        ASSERT_FALSE(desktop.trayRunning());
        // A new file per test, "watcher-1.log", then "watcher-2.log", keeps lines of an earlier
        // watcher from satisfying the waits below.
        record = desktop.folder() / ("watcher-" + std::to_string(++runs) + ".log");
    }

    void TearDown() override {
        // The item goes first, while the watcher still runs and while `clicks` and `menu`, which
        // its action uses, still exist. The short pump then handles what both left in the main
        // loop.
        item.reset();
        TrayDesktop::stop(watcher);
        TrayDesktop::pump(0.2);
    }

    void startWatcher() {
        watcher = TrayDesktop::get().startWatcher(record);
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return recorded().find("watching") != std::string::npos; }))
            << "the fake watcher did not start";
    }

    std::string recorded() { return files::read(record).value_or(""); }

    // The bus name the item registered under, once the watcher has it.
    std::string waitForRegistration() {
        // Stays empty when the wait times out. An ASSERT needs a function returning void, so
        // callers have to check the name themselves.
        std::string name;
        TrayDesktop::pumpUntil([&] {
            std::string text = recorded();
            size_t at = text.find("registered ");
            if (at == std::string::npos) return false;
            // "registered " is 11 characters long, so with a match at 0 the name runs from 11 up
            // to the next space. Only the first registration in the record is found, however many
            // follow.
            size_t start = at + std::string("registered ").size();
            name = text.substr(start, text.find(' ', start) - start);
            return true;
        });
        return name;
    }

    void createItem(const Image& image) {
        item = createTrayStatusItem();
        button = item->button();
        ASSERT_NE(button, nullptr);
        button->setImage(image);
        button->setToolTip("Quillora");
        // The action records the click before it opens a menu, so a test can count clicks without
        // setting `menu`.
        button->setAction([this](MouseEventType type) {
            clicks.push_back(type);
            if (type == MouseEventType::RightMouseUp && menu) button->popUpMenu(*menu);
        });
    }

    static Image fileImage() {
        Image image;
        image.file = std::string(QUILLORA_SOURCE_DIR) + "/resources/bundle/MenuIcon.svg";
        image.isTemplate = true;
        return image;
    }

    // Static because GoogleTest builds a new fixture object for each test.
    static inline int runs = 0;
    fs::path record;
    std::shared_ptr<Task> watcher;
    std::unique_ptr<StatusItem> item;
    StatusButton* button = nullptr;
    std::vector<MouseEventType> clicks;
    std::optional<Menu> menu;
    // Constructed with the fixture, so its constructor is what first calls TrayDesktop::get() and
    // brings up the display and bus, before SetUp runs.
    Panel panel;
};

TEST_F(StatusNotifierTest, RegistersWithTheWatcherAndDescribesItself) {
    startWatcher();
    createItem(fileImage());
    std::string name = waitForRegistration();
    ASSERT_FALSE(name.empty()) << "the item did not register: " << recorded();
    EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u);
    EXPECT_FALSE(static_cast<TrayButton*>(button)->isDocked());
    // A system tray started later docks the icon with the launch's drop target.
    EXPECT_TRUE(button->hasWindow());

    EXPECT_EQ(panel.text(name, "Id"), "de.orvik.quillora");
    EXPECT_EQ(panel.text(name, "Category"), "ApplicationStatus");
    EXPECT_EQ(panel.text(name, "Title"), "Quillora");
    EXPECT_EQ(panel.text(name, "Status"), "Active");
    EXPECT_EQ(panel.text(name, "ItemIsMenu"), "false");
    EXPECT_EQ(panel.text(name, "Menu"), "/MenuBar");
    // A structure is compared in GVariant's text form: icon name, pixmaps, title and description,
    // of which only the title is filled.
    EXPECT_EQ(panel.text(name, "ToolTip"), "('', [], 'Quillora', '')");

    // The drawn file goes as pixmaps, the smallest 18 × 18 pixels with visible pixels in it.
    GVariant* pixmaps = panel.property(name, "IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    ASSERT_GT(g_variant_n_children(pixmaps), 0u);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    // "@ay" hands out the byte array as a GVariant with a reference of its own, which is why
    // `bytes` is released separately below.
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, 18);
    EXPECT_EQ(height, 18);
    gsize size = 0;
    auto* data = static_cast<const guchar*>(g_variant_get_fixed_array(bytes, &size, 1));
    ASSERT_EQ(size, 18u * 18u * 4u);
    bool opaque = false;
    // Four bytes make a pixel, alpha first and then red, green and blue. 18 × 18 pixels therefore
    // take 1296 bytes, and stepping by 4 looks at alpha alone.
    for (gsize i = 0; i < size; i += 4) opaque = opaque || data[i] == 255;
    EXPECT_TRUE(opaque);
    // Panels draw pixmaps as they are, on light and dark backgrounds alike: drawn on either, the
    // icon has pixels that stand out at least 4.5:1.
    auto luminance = [](double red, double green, double blue) {
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
    };
    // One colour cannot pass by suiting a single background. Plain black reaches about 18:1 on
    // 0.94, but only about 1.7:1 on 0.2 and 1:1 on 0.0.
    for (double panelGrey : {0.94, 0.2, 0.0}) {
        double background = luminance(panelGrey, panelGrey, panelGrey);
        double strongest = 1;
        for (gsize i = 0; i < size; i += 4) {
            double alpha = data[i] / 255.0;
            // Blends the pixel with the panel by its alpha. A fully transparent pixel becomes the
            // panel's own grey, gives a ratio of 1 and so never counts as visible.
            auto over = [&](int c) { return data[i + c] / 255.0 * alpha + panelGrey * (1 - alpha); };
            double pixel = luminance(over(1), over(2), over(3));
            strongest = std::max(strongest, (std::max(pixel, background) + 0.05) / (std::min(pixel, background) + 0.05));
        }
        EXPECT_GE(strongest, 4.5) << "the icon is hard to see on a panel of grey " << panelGrey;
    }
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);
}

// The symbol name is translated to a name from the icon theme, and the pixmap list has to stay
// empty beside it.
TEST_F(StatusNotifierTest, ASymbolGoesAsAThemeIconName) {
    startWatcher();
    Image symbol;
    symbol.symbolName = "cross.case";
    symbol.isTemplate = true;
    createItem(symbol);
    std::string name = waitForRegistration();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(panel.text(name, "IconName"), "applications-science-symbolic");
    EXPECT_EQ(panel.text(name, "IconPixmap"), "[]");
}

TEST_F(StatusNotifierTest, ActivateAndContextMenuAreLeftAndRightClicks) {
    startWatcher();
    createItem(fileImage());
    std::string name = waitForRegistration();
    ASSERT_FALSE(name.empty());

    // A method without results still answers with an empty tuple, so null here means the call
    // failed.
    ASSERT_NE(panel.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 10, 10)), nullptr);
    // Waiting for the first click before sending the second call fixes the order that the final
    // comparison relies on.
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return clicks.size() == 1; }));
    ASSERT_NE(panel.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                         g_variant_new("(ii)", 10, 10)), nullptr);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return clicks.size() == 2; }));
    EXPECT_EQ(clicks, (std::vector<MouseEventType>{MouseEventType::LeftMouseUp, MouseEventType::RightMouseUp}));
}

TEST_F(StatusNotifierTest, WithoutTrayOrWatcherTheButtonStillWorksAndShowsOnceAWatcherComes) {
    createItem(fileImage());
    EXPECT_FALSE(static_cast<TrayButton*>(button)->isDocked());
    button->highlight(true);
    button->highlight(false);
    button->setToolTip("Quillora");
    Menu nothing;
    button->popUpMenu(nothing);  // nowhere to show it: returns at once

    // The item is not created again, so a registration can only come from it noticing the new
    // watcher on the bus.
    startWatcher();
    std::string name = waitForRegistration();
    ASSERT_FALSE(name.empty()) << "the item did not register with a watcher that came later";
    EXPECT_EQ(panel.text(name, "ToolTip"), "('', [], 'Quillora', '')");
}

TEST_F(StatusNotifierTest, RegistersAgainWithARestartedWatcher) {
    startWatcher();
    createItem(fileImage());
    ASSERT_FALSE(waitForRegistration().empty());
    TrayDesktop::stop(watcher);
    // Gives the main loop time to deliver the loss of the old watcher's bus name before a new one
    // takes it.
    TrayDesktop::pump(0.3);
    // Without emptying the record, the old "watching" and "registered" lines would satisfy both
    // waits below at once.
    std::ofstream(record, std::ios::trunc).close();

    startWatcher();
    EXPECT_FALSE(waitForRegistration().empty()) << "the item did not register with the new watcher";
}

} // namespace
