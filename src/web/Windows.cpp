#include "app/AppDelegate.h"

namespace quillora {

void AppDelegate::showWindow() {}
void AppDelegate::loadPage(Window&) {}
void AppDelegate::showCall() {}
void AppDelegate::showDisplay() {}
void AppDelegate::showInvoiceWindow(const Url&) {}
void AppDelegate::didFinishNavigation(WebView&) {}
bool AppDelegate::windowShouldClose(Window&) { return false; }

} // namespace quillora
