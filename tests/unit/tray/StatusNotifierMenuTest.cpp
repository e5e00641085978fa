#include <gtest/gtest.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <fstream>
#include "TestPanel.h"
#include "TrayDesktop.h"
#include "platform/Files.h"
#include "platform/linux/gtk/tray/TrayStatusItem.h"

using namespace quillora;
using namespace quillora::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* menuPath = "/MenuBar";
constexpr const char* menuInterface = "com.canonical.dbusmenu";

// The status item with a menu shaped like the application's, read by libdbusmenu's client as
// several panels read it: the client fetches the layout when it starts and follows the signals,
// and never calls AboutToShow on its own.
class StatusNotifierMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrayDesktop& desktop = TrayDesktop::get();
        // runs gives each test a log of its own, so a registration from an earlier test cannot be
        // taken for this one.
        record = desktop.folder() / ("menu-watcher-" + std::to_string(++runs) + ".log");
        startWatcher();
        item = createTrayStatusItem();
        button = item->button();
        ASSERT_NE(button, nullptr);
        button->setAction([this](MouseEventType type) { clicks.push_back(type); });
        button->setMenu(menu("Nach Updates suchen …", true));
        name = waitForRegistration();
        ASSERT_FALSE(name.empty()) << "the item did not register: " << files::read(record).value_or("");
    }

    void TearDown() override {
        // The client goes before the item whose menu it follows, and the item before the watcher
        // it is registered with. The final pump lets the main loop work off what these steps
        // caused before the next test.
        if (client) g_object_unref(client);
        item.reset();
        TrayDesktop::stop(watcher);
        TrayDesktop::pump(0.2);
    }

    // ASSERT_TRUE returns only from this helper, so the caller goes on; in SetUp, a watcher that
    // did not start then shows up as a missing registration.
    void startWatcher() {
        watcher = TrayDesktop::get().startWatcher(record);
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return recorded().find("watching") != std::string::npos; }));
    }

    std::string recorded() { return files::read(record).value_or(""); }

    std::string waitForRegistration() {
        std::string found;
        TrayDesktop::pumpUntil([&] {
            std::string text = recorded();
            // The last registration wins. For a log that ends in "registered :1.7 x", the name
            // starts 11 characters after the start of the match and runs to the next space, which
            // gives ":1.7". The result stays empty when the wait runs out.
            size_t at = text.rfind("registered ");
            if (at == std::string::npos) return false;
            size_t start = at + std::string("registered ").size();
            found = text.substr(start, text.find(' ', start) - start);
            return true;
        });
        return found;
    }

    MenuItem entry(std::string title, std::string action, bool enabled = true) {
        MenuItem made;
        made.title = std::move(title);
        made.action = action;
        made.enabled = enabled;
        made.perform = [this, action] { performed.push_back(action); };
        return made;
    }

    Menu menu(const std::string& updateTitle, bool updateEnabled) {
        Menu model;
        // Tests address the entries by position: 0 opens the window, 1 is the patient display, 2
        // the update entry, 3 the separator and 4 quit. The protocol ids are one higher, since 0
        // is the root.
        model.items = {entry("Quillora öffnen", "showWindow"), entry("Patientenanzeige", "showDisplay"),
                       entry(updateTitle, "updateMenu", updateEnabled), MenuItem::separator()};
        MenuItem quit = entry("Beenden", "quit");
        quit.keyEquivalent = "q";
        quit.modifiers = modifier::command;
        model.items.push_back(quit);
        return model;
    }

    // A libdbusmenu client on the item's menu, once it has read the layout and then, as it does,
    // every property of every entry (the quit entry's shortcut is among the latter).
    DbusmenuMenuitem* readByClient() {
        client = dbusmenu_client_new(name.c_str(), menuPath);
        // The root is returned even if this wait runs out, so tests check the number of children
        // themselves before using positions.
        TrayDesktop::pumpUntil([&] {
            auto list = children();
            return list.size() >= 5 && dbusmenu_menuitem_property_exist(list.back(), "shortcut");
        });
        return dbusmenu_client_get_root(client);
    }

    std::vector<DbusmenuMenuitem*> children() {
        std::vector<DbusmenuMenuitem*> list;
        DbusmenuMenuitem* root = client ? dbusmenu_client_get_root(client) : nullptr;
        if (!root) return list;
        // The GList belongs to the root, so nothing is freed here. It is walked anew on each call
        // because a new layout can replace the items.
        for (GList* child = dbusmenu_menuitem_get_children(root); child; child = child->next) {
            list.push_back(DBUSMENU_MENUITEM(child->data));
        }
        return list;
    }

    std::string label(size_t index) {
        auto list = children();
        if (index >= list.size()) return "<none>";
        const gchar* text = dbusmenu_menuitem_property_get(list[index], "label");
        return text ? text : "<no label>";
    }

    bool enabled(size_t index) {
        auto list = children();
        // An entry that is not there counts as disabled, so false alone does not prove that the
        // entry exists.
        return index < list.size() && dbusmenu_menuitem_property_get_bool(list[index], "enabled");
    }

    std::vector<bool> enabledStates() {
        std::vector<bool> states;
        // Position 3 is left out because it is the separator, so {false, false, false, true} means
        // that just the quit entry is usable.
        for (size_t index : {0u, 1u, 2u, 4u}) states.push_back(enabled(index));
        return states;
    }

    void click(size_t index) {
        dbusmenu_menuitem_handle_event(children().at(index), "clicked", g_variant_new_int32(0), 0);
    }

    // Consumes the reply: its reference is dropped here. FALSE leaves out type annotations, so a
    // reply reads "(2, ...)" and not "(uint32 2, ...)".
    std::string printed(GVariant* reply) {
        if (!reply) return "error " + panel.lastError;
        g_autofree gchar* text = g_variant_print(reply, FALSE);
        g_variant_unref(reply);
        return text;
    }

    static inline int runs = 0;
    fs::path record;
    std::shared_ptr<Task> watcher;
    std::unique_ptr<StatusItem> item;
    StatusButton* button = nullptr;
    std::string name;
    DbusmenuClient* client = nullptr;
    std::vector<MouseEventType> clicks;
    std::vector<std::string> performed;
    Panel panel;
};

TEST_F(StatusNotifierMenuTest, AClientThatNeverAsksReadsTheWholeMenuAtOnce) {
    ASSERT_NE(readByClient(), nullptr);
    ASSERT_EQ(children().size(), 5u) << "the client read no complete menu";
    EXPECT_EQ(label(0), "Quillora öffnen");
    EXPECT_EQ(label(1), "Patientenanzeige");
    EXPECT_EQ(label(2), "Nach Updates suchen …");
    EXPECT_STREQ(dbusmenu_menuitem_property_get(children()[3], "type"), "separator");
    EXPECT_EQ(label(4), "Beenden");
    EXPECT_EQ(enabledStates(), (std::vector<bool>{true, true, true, true}));

    GVariant* shortcut = dbusmenu_menuitem_property_get_variant(children()[4], "shortcut");
    ASSERT_NE(shortcut, nullptr) << "the quit entry carries no shortcut";
    g_autofree gchar* keys = g_variant_print(shortcut, FALSE);
    EXPECT_STREQ(keys, "[['Control', 'q']]");
    EXPECT_EQ(dbusmenu_menuitem_property_get_variant(children()[0], "shortcut"), nullptr);
    // Reading the menu is no click.
    TrayDesktop::pump(0.2);
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(performed.empty());
}

TEST_F(StatusNotifierMenuTest, ChangedTextsAndStatesAndEntriesReachAClientThatIsReading) {
    ASSERT_NE(readByClient(), nullptr);
    ASSERT_EQ(children().size(), 5u);

    // Same entries, new text and state (an update downloading): properties only.
    button->setMenu(menu("Update wird geladen … 40 %", false));
    EXPECT_TRUE(TrayDesktop::pumpUntil([&] { return label(2) == "Update wird geladen … 40 %"; }))
        << "the client still shows " << label(2);
    EXPECT_TRUE(TrayDesktop::pumpUntil([&] { return !enabled(2); }));

    // Another entry: a new layout.
    Menu longer = menu("Update 2.0 installieren …", true);
    // Inserted before the update entry, which moves from position 2 to 3.
    longer.items.insert(longer.items.begin() + 2, entry("Extra", "extra"));
    button->setMenu(longer);
    EXPECT_TRUE(TrayDesktop::pumpUntil([&] { return children().size() == 6; }));
    EXPECT_EQ(label(2), "Extra");
    EXPECT_EQ(label(3), "Update 2.0 installieren …");
    EXPECT_TRUE(enabled(3));
}

TEST_F(StatusNotifierMenuTest, AClickFromTheClientPerformsTheEntryAndADisabledOneNothing) {
    button->setMenu(menu("Update wird geladen …", false));
    ASSERT_NE(readByClient(), nullptr);
    ASSERT_EQ(children().size(), 5u);
    // The disabled entry is clicked first: once the later click has been performed, the earlier
    // one has had its turn too.
    click(2);
    click(0);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return !performed.empty(); }));
    TrayDesktop::pump(0.2);
    EXPECT_EQ(performed, std::vector<std::string>{"showWindow"});
}

TEST_F(StatusNotifierMenuTest, DuringAModalAlertOnlyQuittingIsUsableAndItActsAtOnce) {
    ASSERT_NE(readByClient(), nullptr);
    ASSERT_EQ(children().size(), 5u);
    GlibMainQueue& queue = TrayDesktop::get().queue();

    queue.hold();
    EXPECT_TRUE(TrayDesktop::pumpUntil([&] {
        return enabledStates() == std::vector<bool>{false, false, false, true};
    })) << "the client does not see the entries disabled during the alert";
    click(0);
    click(4);
    // Checked while the queue is still held, so quitting cannot be the work of the release below.
    bool quitWhileHeld = TrayDesktop::pumpUntil([&] { return !performed.empty(); }, 10);
    EXPECT_TRUE(quitWhileHeld) << "quitting waited for the alert";
    EXPECT_TRUE(queue.isHeld());
    EXPECT_EQ(performed, std::vector<std::string>{"quit"});

    queue.release();
    EXPECT_TRUE(TrayDesktop::pumpUntil([&] {
        return enabledStates() == std::vector<bool>{true, true, true, true};
    })) << "the entries stay disabled after the alert";
    TrayDesktop::pump(0.2);
    // The click on the disabled entry was refused, not kept for later.
    EXPECT_EQ(performed, std::vector<std::string>{"quit"});
}

// Calls as panels make them, and as a careless or hostile one might.
TEST_F(StatusNotifierMenuTest, AnswersEachCallAsTheProtocolSays) {
    struct Case {
        const char* method;
        const char* parameters;
        const char* expected;  // the printed reply, or "error " and the D-Bus error name
    };
    // Ids run from 0 for the root to 5 for the quit entry, so 6, 42, 77, 99 and -1 name nothing.
    // As a recursion depth, 0 returns no children and -1 all levels; the 2 at the start of a
    // layout reply is its revision. The texts are in GVariant notation: the trailing comma makes a
    // tuple of one, and @as gives an empty array its type, which cannot be inferred without
    // elements.
    const Case cases[] = {
        // waybar asks only for the group; nothing to fetch again, ids that do not exist are named.
        {"AboutToShowGroup", "([0, 5, 99, -1],)", "([], [99, -1])"},
        {"AboutToShow", "(0,)", "(false,)"},
        {"AboutToShow", "(42,)", "error org.freedesktop.DBus.Error.InvalidArgs"},
        {"GetLayout", "(0, 0, @as [])",
         "(2, (0, {'children-display': <'submenu'>}, []))"},
        {"GetLayout", "(3, -1, ['label', 'enabled'])",
         "(2, (3, {'label': <'Nach Updates suchen …'>, 'enabled': <true>}, []))"},
        {"GetLayout", "(6, -1, @as [])", "error org.freedesktop.DBus.Error.InvalidArgs"},
        {"GetGroupProperties", "([1, 4, 77], ['label', 'type'])",
         "([(1, {'label': <'Quillora öffnen'>}), (4, {'type': <'separator'>})],)"},
        {"GetProperty", "(5, 'label')", "(<'Beenden'>,)"},
        {"GetProperty", "(5, 'shortcut')", "(<[['Control', 'q']]>,)"},
        {"GetProperty", "(5, 'icon-name')", "error org.freedesktop.DBus.Error.InvalidArgs"},
        {"GetProperty", "(99, 'label')", "error org.freedesktop.DBus.Error.InvalidArgs"},
        {"Event", "(99, 'clicked', <0>, uint32 0)", "error org.freedesktop.DBus.Error.InvalidArgs"},
        {"Event", "(1, 'opened', <0>, uint32 0)", "()"},
        {"Event", "(0, 'closed', <0>, uint32 0)", "()"},
        {"EventGroup", "([(99, 'clicked', <0>, uint32 0), (4, 'hovered', <0>, uint32 0)],)", "([99],)"},
    };
    for (const Case& c : cases) {
        g_autoptr(GVariant) parameters = g_variant_parse(nullptr, c.parameters, nullptr, nullptr, nullptr);
        ASSERT_NE(parameters, nullptr) << c.parameters;
        std::string reply = printed(panel.call(name, menuPath, menuInterface, c.method, g_variant_ref(parameters)));
        EXPECT_EQ(reply, c.expected) << c.method << c.parameters;
    }
    // None of these is a click.
    TrayDesktop::pump(0.2);
    EXPECT_TRUE(performed.empty());
    EXPECT_TRUE(clicks.empty());
}

TEST_F(StatusNotifierMenuTest, AWatcherThatComesBackGetsTheItemWithItsWholeMenu) {
    TrayDesktop::stop(watcher);
    TrayDesktop::pump(0.3);
    // Emptied first: the old "watching" and "registered" lines would otherwise end both waits at
    // once, before the new watcher has written anything.
    std::ofstream(record, std::ios::trunc).close();
    startWatcher();
    name = waitForRegistration();
    ASSERT_FALSE(name.empty()) << "the item did not register again";
    ASSERT_NE(readByClient(), nullptr);
    ASSERT_EQ(children().size(), 5u);
    EXPECT_EQ(label(4), "Beenden");
}

} // namespace
