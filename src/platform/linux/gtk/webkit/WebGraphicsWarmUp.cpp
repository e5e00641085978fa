#include "platform/linux/gtk/webkit/WebGraphicsWarmUp.h"
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <mutex>
#include <thread>
#include "platform/LaunchSteps.h"
#include "platform/Log.h"

namespace quillora {

void warmUpWebGraphics() {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            // A display without a window system needs no connection of its own and loads the same
            // driver. It stays initialised: terminating it would unload the driver again, and it may
            // be the very display the engine initialises, whose termination would end it there too.
            EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            EGLint major = 0, minor = 0;
            if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
                log::debug("web", "no graphics driver to load ahead: EGL error ", eglGetError());
                return;
            }
            launchSteps::reached("graphics driver loaded");
        }).detach();
    });
}

} // namespace quillora
