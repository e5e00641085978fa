#pragma once
#include <functional>
#include <memory>
#include <string>
#include "platform/Geometry.h"

namespace quillora {

class WebView;
class Window;

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window& window) = 0;
};

// A titled, closable, minimizable, resizable top-level window holding one web view.
class Window {
public:
    virtual ~Window() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    virtual Rect contentRect() const = 0;
    virtual void setContentMinSize(Size size) = 0;
    virtual void setFrame(Rect frame) = 0;           // with redisplay
    virtual void center() = 0;
    virtual void setContentView(std::shared_ptr<WebView> view) = 0;
    virtual WebView* webView() const = 0;            // none when the content is no web view
    virtual void setDelegate(WindowDelegate* delegate) = 0;
    virtual void moveToCurrentWorkspace() = 0;       // a window left on another one comes here
    // Shows the window in front and gives it the focus, with the time of the event that asked for it.
    virtual void present() = 0;
    // Shows the window above the others without asking for the focus.
    virtual void raise() = 0;
    // Shows the window without taking the focus from whatever has it: a window a page opened
    // without a press of the user's. One already shown is only marked as wanting attention.
    virtual void showWithoutFocus() = 0;
    virtual void hide() = 0;                         // hidden, not closed
    virtual void close() = 0;                        // will-close observers run, then it is gone
    virtual bool isVisible() const = 0;
    // Runs on the main thread when the window is about to close (not when it is hidden).
    virtual void observeWillClose(std::function<void()> observer) = 0;
};

} // namespace quillora
