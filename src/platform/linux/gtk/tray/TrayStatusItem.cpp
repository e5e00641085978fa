#include "platform/linux/gtk/tray/TrayStatusItem.h"
#include <gtk/gtk.h>
#include <cstdlib>
#include <optional>
#include <string>
#include "platform/Cleanup.h"
#include "platform/LaunchSteps.h"
#include "platform/Log.h"
#include "platform/linux/gtk/tray/StatusNotifierItem.h"
#include "platform/linux/gtk/tray/TrayButton.h"
#include "platform/linux/gtk/tray/TrayFormChoice.h"
#include "platform/linux/gtk/tray/XembedTrayIcon.h"
#include "platform/linux/gtk/tray/XembedTrayManager.h"

namespace quillora {

namespace {

const char* trayFormStep(TrayForm form) {
    switch (form) {
    case TrayForm::Xembed: return "tray form: XEmbed icon";
    case TrayForm::StatusNotifier: return "tray form: StatusNotifierItem";
    case TrayForm::None: break;
    }
    return "tray form: none yet";
}

// The status item: one button, shown by whichever form the desktop offers right now.
class TrayStatusItem : public StatusItem {
public:
    TrayStatusItem() : tray_([this]() { choose(); }) {
        g_autoptr(GError) error = nullptr;
        connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        if (!connection_) log::info("tray", "no session bus (", error->message, "); only a tray manager can show the icon");
        if (connection_) {
            watcherOwner_ = nameOwner(StatusNotifierItem::watcherName);
            // Panels start, stop and restart; each change is a reason to choose again.
            watch_ = g_bus_watch_name_on_connection(
                connection_.get(), StatusNotifierItem::watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
                    static_cast<TrayStatusItem*>(self)->watcherChanged(owner);
                },
                +[](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<TrayStatusItem*>(self)->watcherChanged("");
                },
                this, nullptr);
        }
        choose();
        noticeTimer_ = g_timeout_add_seconds(noTrayNoticeDelay, onNoticeTime, this);
    }

    ~TrayStatusItem() override {
        if (noticeTimer_) g_source_remove(noticeTimer_);
        button_.setIcon(nullptr);
        xembed_.reset();
        notifier_.reset();
        if (watch_) g_bus_unwatch_name(watch_);
    }

    StatusButton* button() override { return &button_; }

private:
    // Trays and panels come up with the session, often after the application: only an icon that
    // no form shows after this long is worth telling about.
    static constexpr guint noTrayNoticeDelay = 5;

    static gboolean onNoticeTime(gpointer data) {
        auto* self = static_cast<TrayStatusItem*>(data);
        self->noticeTimer_ = 0;
        self->tellIfNoTray();
        return G_SOURCE_REMOVE;
    }

    // Once a run: a desktop notification, which also GNOME without a tray shows, that the
    // application runs on without an icon.
    void tellIfNoTray() {
        if (shownForm_ != TrayForm::None || button_.noTrayTitle().empty()) return;
        log::notice("tray", "no tray shows the icon after ", noTrayNoticeDelay, " s; the user is told");
        if (!connection_) return;
        const char* noActions[] = {nullptr};
        g_dbus_connection_call(connection_.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify",
                               g_variant_new("(susss^as@a{sv}i)", "Quillora", 0u, "", button_.noTrayTitle().c_str(),
                                             button_.noTrayBody().c_str(), noActions,
                                             g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, onNotified, nullptr);
    }

    static void onNotified(GObject* source, GAsyncResult* result, gpointer) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) log::info("tray", "the desktop shows no notifications (", error->message, ")");
    }

    std::string nameOwner(const char* name) {
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply) return "";
        const gchar* owner = nullptr;
        g_variant_get(reply, "(&s)", &owner);
        return owner;
    }

    void watcherChanged(const std::string& owner) {
        if (owner == watcherOwner_) return;
        watcherOwner_ = owner;
        // A new watcher knows nothing of us: register again with it.
        notifier_.reset();
        choose();
    }

    void choose() {
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        TrayForm form = chooseTrayForm(tray_.isX11(), tray_.manager() != 0, !watcherOwner_.empty(),
                                       desktop ? desktop : "");
        launchSteps::reached(trayFormStep(form));
        if (form != TrayForm::Xembed || tray_.manager() != dockedWith_) {
            if (button_.icon() == xembed_.get()) button_.setIcon(nullptr);
            xembed_.reset();
            dockedWith_ = 0;
        }
        if (form != TrayForm::StatusNotifier) {
            if (button_.icon() == notifier_.get()) button_.setIcon(nullptr);
            notifier_.reset();
        }
        if (form == TrayForm::Xembed && !xembed_) {
            dockedWith_ = tray_.manager();
            xembed_ = std::make_unique<XembedTrayIcon>(button_, tray_);
            button_.setIcon(xembed_.get());
        }
        if (form == TrayForm::StatusNotifier && !notifier_) {
            notifier_ = std::make_unique<StatusNotifierItem>(button_, connection_.get());
            button_.setIcon(notifier_.get());
        }
        if (form != shownForm_) {
            shownForm_ = form;
            log::notice("tray", describe(form, desktop ? desktop : ""));
        }
    }

    // Which form was chosen and why, for the one line per change of form.
    std::string describe(TrayForm form, const std::string& desktop) const {
        std::string session = tray_.isX11() ? "X11" : "no X11";
        std::string named = desktop.empty() ? "no desktop named" : "desktop " + desktop;
        bool manager = tray_.manager() != 0;
        bool watcher = !watcherOwner_.empty();
        switch (form) {
        case TrayForm::Xembed:
            return "status item as an XEmbed tray icon: a tray manager runs (" + session + ", " + named +
                   (watcher ? ", a status notifier watcher too)" : ", no status notifier watcher)");
        case TrayForm::StatusNotifier:
            return "status item as a StatusNotifierItem: a status notifier watcher runs (" + session + ", " + named +
                   (manager ? ", a tray manager too)" : ", no tray manager)");
        case TrayForm::None:
            break;
        }
        return "no status item: neither a tray manager nor a status notifier watcher runs (" + session + ", " +
               named + "); it appears when one starts";
    }

    TrayButton button_;
    XembedTrayManager tray_;
    Owned<GDBusConnection, g_object_unref> connection_;
    guint watch_ = 0;
    std::string watcherOwner_;
    XembedTrayManager::WindowId dockedWith_ = 0;
    std::optional<TrayForm> shownForm_;
    guint noticeTimer_ = 0;
    std::unique_ptr<XembedTrayIcon> xembed_;
    std::unique_ptr<StatusNotifierItem> notifier_;
};

} // namespace

std::unique_ptr<StatusItem> createTrayStatusItem() {
    return std::make_unique<TrayStatusItem>();
}

} // namespace quillora
