#pragma once
#include <webkit2/webkit2.h>

namespace quillora {

// Keeps WebKit's memory-pressure monitor out of this process. WebKit starts it with the first web
// context: a thread that wakes every few seconds all day and reads /proc and cgroup files a byte
// at a time, the largest part of an idle tray application's CPU time. Call first thing in main,
// while the process has a single thread (it sets an environment variable).
void stopHostMemoryPolling();
// The switch above is for this process only: a browser started from here may be a WebKit one.
void keepHostMemorySwitchFrom(GAppLaunchContext* context);

// With the monitor above off, WebKit's own pressure handlers do not run in the web processes
// either; this process tells them instead (see MemoryPressureMonitor).
// The data manager whose web processes releaseWebMemory() addresses; it lives as long as the process.
void releaseWebMemoryOf(WebKitWebsiteDataManager* manager);
// Drops the memory caches of the web processes.
void releaseWebMemory();

} // namespace quillora
