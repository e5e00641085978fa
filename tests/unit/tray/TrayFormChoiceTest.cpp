#include <gtest/gtest.h>
#include "platform/linux/gtk/tray/TrayFormChoice.h"

using namespace quillora;

TEST(TrayFormChoice, PrefersTheWindowedIconOnlyWhereThePanelHostsIt) {
    struct Case {
        bool x11, tray, watcher;
        const char* desktop;
        TrayForm expected;
    };
    // The desktop name matches in any case and as a whole entry of a colon-separated list: "lxde"
    // and "ubuntu:MATE" give Xembed, "XFCE-ish" does not. Without a watcher, "KDE" gets Xembed
    // too.
    const Case cases[] = {
        {true, true, true, "XFCE", TrayForm::Xembed},
        {true, true, true, "ubuntu:MATE", TrayForm::Xembed},
        {true, true, true, "lxde", TrayForm::Xembed},
        {true, true, true, "KDE", TrayForm::StatusNotifier},
        {true, true, true, "XFCE-ish", TrayForm::StatusNotifier},
        {true, true, false, "KDE", TrayForm::Xembed},
        {true, false, true, "XFCE", TrayForm::StatusNotifier},
        {false, true, true, "XFCE", TrayForm::StatusNotifier},
        {false, false, false, "XFCE", TrayForm::None},
        {true, false, false, "", TrayForm::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseTrayForm(c.x11, c.tray, c.watcher, c.desktop), c.expected)
            << c.x11 << c.tray << c.watcher << " " << c.desktop;
    }
}
