#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "platform/StatusItem.h"

namespace quillora {

class TrayIcon;

// The status button that outlives the tray forms: it keeps every setting, so a form that
// appears later (a tray started after launch, a restarted panel) shows the same icon.
class TrayButton : public StatusButton {
public:
    TrayButton();
    ~TrayButton() override;
    TrayButton(const TrayButton&) = delete;
    TrayButton& operator=(const TrayButton&) = delete;

    void setImage(const Image& image) override;
    void setToolTip(const std::string& text) override;
    void setAction(std::function<void(MouseEventType)> action) override;
    void highlight(bool on) override;
    void popUpMenu(const Menu& menu) override;
    void setMenu(const Menu& menu) override;
    // On X11 a system tray may start at any time and the icon then docks there with its drop
    // target, so the button can carry one whichever form shows it now.
    bool hasWindow() const override;
    void setDraggingDestination(DraggingDestination* destination) override;
    void setNoTrayNotice(const std::string& title, const std::string& body) override;

    // A click on the visible form. The action goes through the main queue, so a modal alert
    // holds it back until it is answered; a right click during the alert shows the menu at once
    // with only quitting usable, so no page or prompt can take quitting away from the user.
    // `after` runs once the action has (or, with no action, would have).
    void clicked(MouseEventType type, std::function<void()> after = {});
    // An entry chosen in a menu the panel drew: performed like a click, through the main queue,
    // except quitting during a modal alert, which is performed at once.
    void chosen(const MenuItem& item);

    // The menu as a right click shows it now: during a modal alert every entry but quitting is
    // disabled. Empty until the core has handed one over.
    Menu currentMenu() const;
    bool isHeld() const { return held_; }

    // The form now showing the button, or none.
    void setIcon(TrayIcon* icon);
    TrayIcon* icon() const { return icon_; }
    // Shown as a docked XEmbed icon, the form that takes drops.
    bool isDocked() const;

    const std::optional<Image>& image() const { return image_; }
    const std::string& toolTip() const { return toolTip_; }
    bool isHighlighted() const { return highlighted_; }
    DraggingDestination* draggingDestination() const { return destination_; }
    const std::string& noTrayTitle() const { return noTrayTitle_; }
    const std::string& noTrayBody() const { return noTrayBody_; }

private:
    void changed();
    void menuChanged();

    std::optional<Image> image_;
    std::string toolTip_;
    std::function<void(MouseEventType)> action_;
    bool highlighted_ = false;
    DraggingDestination* destination_ = nullptr;
    std::string noTrayTitle_;
    std::string noTrayBody_;
    TrayIcon* icon_ = nullptr;
    Menu menu_;
    bool held_ = false;
    int holdObserver_ = 0;
    // Clicks posted to the main queue hold this weakly: a button that is gone is not called.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillora
