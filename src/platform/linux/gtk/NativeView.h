#pragma once
#include <gtk/gtk.h>

namespace quillora {

class Window;

// A content view that the GTK window can hold: the web views implement it.
class NativeView {
public:
    virtual ~NativeView() = default;
    virtual GtkWidget* widget() = 0;
    virtual void attachedToWindow(Window* window) = 0;  // none when taken out again
};

} // namespace quillora
