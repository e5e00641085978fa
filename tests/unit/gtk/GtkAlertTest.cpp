#include <gtest/gtest.h>
#include "GtkTestSupport.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/gtk/shell/GtkAlert.h"

namespace quillora {
namespace {

using Answer = std::function<void(GtkDialog*)>;

// Gives null while no message dialog is visible: the GTK cast lets null through, and the polling
// below relies on that.
GtkDialog* openDialog() { return GTK_DIALOG(gtktest::visibleToplevel(GTK_TYPE_MESSAGE_DIALOG)); }

// Looks only at the direct children of the message area and gives null if none is an entry. An
// entry nested in another container would not be found.
GtkEntry* entryOf(GtkDialog* dialog) {
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    GtkEntry* entry = nullptr;
    for (GList* item = children; item; item = item->next) {
        if (GTK_IS_ENTRY(item->data)) entry = GTK_ENTRY(item->data);
    }
    // The list is ours to free, the widgets in it still belong to the container.
    g_list_free(children);
    return entry;
}

// Answers the alert from the main loop once it shows, as a user would.
void answerWhenShown(Answer answer) {
    // Lives on the heap because this function returns long before the timeout fires.
    auto* pending = new Answer(std::move(answer));
    g_timeout_add(20, [](gpointer data) {
        GtkDialog* dialog = openDialog();
        if (!dialog) return gboolean(G_SOURCE_CONTINUE);
        // Ownership is taken only once a dialog exists, so the earlier polls leave the answer in
        // place for the next one. GLib does not dispatch a source again while its callback runs,
        // so an answer may itself iterate the main loop without being called twice.
        std::unique_ptr<Answer> owned(static_cast<Answer*>(data));
        (*owned)(dialog);
        return gboolean(G_SOURCE_REMOVE);
    }, pending);
}

class GtkAlertTest : public ::testing::Test {
protected:
    // A fatal failure here, such as a missing display, makes gtest skip the test body.
    void SetUp() override {
        gtktest::requireGtk();
        MainQueue::install(&queue);
    }
    // Runs before the fixture's members are destroyed, so the installed pointer never outlasts the
    // queue.
    void TearDown() override { MainQueue::install(nullptr); }
    GlibMainQueue queue;
    // Three buttons keep the last one (index 2) apart from the second (index 1), so an Escape that
    // picked the wrong one would show.
    const Alert question{.messageText = "Update verfügbar", .informativeText = "Version 2.0 ist da.",
                         .buttons = {"Installieren", "Später", "Überspringen"}};
};

TEST_F(GtkAlertTest, ReturnAnswersTheFirstButtonAndEscapeTheLast) {
    struct Case {
        const char* name;
        Answer answer;
        int button;
    };
    // Escape is emitted as the dialog's "close" signal, while closing the window sends a delete
    // event. Both must give the last button, alertFirstButtonReturn + 2.
    const Case cases[] = {
        {"Return", [](GtkDialog* dialog) { gtk_window_activate_default(GTK_WINDOW(dialog)); }, 0},
        {"Escape", [](GtkDialog* dialog) { g_signal_emit_by_name(dialog, "close"); }, 2},
        {"window closed", [](GtkDialog* dialog) { gtk_window_close(GTK_WINDOW(dialog)); }, 2},
        {"second button clicked", [](GtkDialog* dialog) {
             gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, 1)));
         }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerWhenShown(c.answer);
        auto result = runModalAlert(question, queue, nullptr);
        EXPECT_EQ(result.button, alertFirstButtonReturn + c.button);
    }
}

TEST_F(GtkAlertTest, ShowsTheTextsAndAnAlertWithoutButtonsHasOne) {
    std::string primary, secondary;
    int buttons = 0;
    // Capturing locals by reference works because runModalAlert does not return before this has
    // run.
    answerWhenShown([&](GtkDialog* dialog) {
        // g_object_get hands out copies of string properties, so both are freed at the end of the
        // answer.
        g_autofree char* text = nullptr;
        g_autofree char* secondaryText = nullptr;
        g_object_get(dialog, "text", &text, "secondary-text", &secondaryText, nullptr);
        primary = text ? text : "";
        secondary = secondaryText ? secondaryText : "";
        // Counts response ids upwards until one has no widget. For an alert without buttons, id 0
        // must exist and id 1 must not, which gives 1.
        for (int index = 0; gtk_dialog_get_widget_for_response(dialog, index); ++index) ++buttons;
        gtk_window_activate_default(GTK_WINDOW(dialog));
    });
    auto result = runModalAlert(Alert{.messageText = "Fehler", .informativeText = "Nicht erreichbar."}, queue, nullptr);
    EXPECT_EQ(result.button, alertFirstButtonReturn);
    EXPECT_EQ(primary, "Fehler");
    EXPECT_EQ(secondary, "Nicht erreichbar.");
    EXPECT_EQ(buttons, 1);
}

TEST_F(GtkAlertTest, TextFieldStartsWithItsTextAndReturnInItAnswersTheFirstButton) {
    Alert prompt{.messageText = "Name?", .buttons = {"OK", "Abbrechen"}, .textField = "Vorgabe"};
    std::string initial;
    int width = 0;
    answerWhenShown([&](GtkDialog* dialog) {
        GtkEntry* entry = entryOf(dialog);
        ASSERT_TRUE(entry);
        initial = gtk_entry_get_text(entry);
        // The requested width is read, not the allocated one, so the 280 does not depend on how
        // the dialog was laid out.
        gtk_widget_get_size_request(GTK_WIDGET(entry), &width, nullptr);
        gtk_entry_set_text(entry, "Müller");
        // Activating the entry is what Return does while it has the focus, so this goes through
        // the entry and not directly through the dialog's default button.
        gtk_widget_activate(GTK_WIDGET(entry));
    });
    auto result = runModalAlert(prompt, queue, nullptr);
    EXPECT_EQ(initial, "Vorgabe");
    EXPECT_EQ(width, 280);
    EXPECT_EQ(result.button, alertFirstButtonReturn);
    EXPECT_EQ(result.fieldText, "Müller");

    // Runs the same prompt again, now dismissed. With two buttons the last has index 1, hence
    // alertFirstButtonReturn + 1.
    answerWhenShown([](GtkDialog* dialog) {
        gtk_entry_set_text(entryOf(dialog), "verworfen");
        g_signal_emit_by_name(dialog, "close");
    });
    result = runModalAlert(prompt, queue, nullptr);
    EXPECT_EQ(result.button, alertFirstButtonReturn + 1);
}

// A page chooses the text: one endless word must neither widen the alert beyond the screen nor
// push its buttons off it.
TEST_F(GtkAlertTest, LongWordsWrapAndTheButtonsStayOnScreen) {
    const std::string word(3000, 'W');
    const std::string name = std::string(300, 'n') + ".pdf";
    Alert confirm, failure;
    confirm.messageText = word;
    confirm.buttons = {"Weiter", "Abbrechen"};
    failure.messageText = "Die Datei konnte nicht gespeichert werden.";
    failure.informativeText = "Fehler beim Schreiben von " + name + ": " + word;
    // The array holds copies, so both alerts must be filled in before this line.
    const Alert cases[] = {confirm, failure};
    GdkRectangle screen{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    for (const auto& alert : cases) {
        SCOPED_TRACE(alert.informativeText.empty() ? "long message" : "long informative text");
        int width = 0, height = 0, buttons = 0;
        bool buttonsInside = true;
        answerWhenShown([&](GtkDialog* dialog) {
            // A widget reports a width of 1 until it has been laid out, so measuring right after
            // the dialog shows would prove nothing.
            gtktest::iterateUntil([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(dialog)) > 1; });
            width = gtk_widget_get_allocated_width(GTK_WIDGET(dialog));
            height = gtk_widget_get_allocated_height(GTK_WIDGET(dialog));
            for (int index = 0; GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, index); ++index) {
                ++buttons;
                // A failed translation stores nothing, so the -1 stays and the button counts as
                // outside.
                int x = -1, y = -1;
                gtk_widget_translate_coordinates(button, GTK_WIDGET(dialog), 0, 0, &x, &y);
                GtkAllocation box;
                gtk_widget_get_allocation(button, &box);
                // Once false it stays false for the remaining buttons. In a dialog 400 wide, a
                // button at x 300 with width 100 still fits (400 <= 400), at x 301 it does not.
                buttonsInside = buttonsInside && gtk_widget_get_mapped(button) && box.width > 1 && x >= 0 && y >= 0 &&
                                x + box.width <= width && y + box.height <= height;
            }
            gtk_window_activate_default(GTK_WINDOW(dialog));
        });
        runModalAlert(alert, queue, nullptr);
        EXPECT_GT(width, 1);
        EXPECT_LE(width, screen.width);
        EXPECT_LE(height, screen.height);
        // The failure alert lists no buttons, so max(0, 1) expects the single one it is given.
        EXPECT_EQ(buttons, static_cast<int>(std::max<size_t>(alert.buttons.size(), 1)));
        EXPECT_TRUE(buttonsInside);
    }
}

TEST_F(GtkAlertTest, QueuedBlocksAndTimersWaitUntilTheAlertIsAnswered) {
    std::vector<std::string> order;
    // Queued before the alert opens, and the timer below is due after 10 ms, so both are ready
    // while the dialog is up and would run there if they were not held back.
    queue.async([&] { order.push_back("posted before"); });
    auto timer = queue.scheduleTimer(0.01, false, [&] { order.push_back("timer"); });
    answerWhenShown([&](GtkDialog* dialog) {
        queue.async([&] { order.push_back("posted during"); });
        // Let the main loop run a while with the alert up: nothing of ours may run in it.
        const gint64 until = g_get_monotonic_time() + 100000;
        while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
        order.push_back("answered");
        gtk_window_activate_default(GTK_WINDOW(dialog));
    });
    runModalAlert(question, queue, nullptr);
    order.push_back("returned");
    // Five entries are due: "answered", "returned" and the three held blocks. The size is asserted
    // next because the checks after it index into the vector.
    gtktest::iterateUntil([&] { return order.size() == 5; });
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], "answered");
    EXPECT_EQ(order[1], "returned");
    EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
              (std::vector<std::string>{"posted before", "timer", "posted during"}))
        << "held blocks run afterwards, in order";
}

} // namespace
} // namespace quillora
