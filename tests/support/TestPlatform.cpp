#include "support/TestPlatform.h"
#include <chrono>
#include <fstream>
#include <thread>
#include "platform/LocalHttp.h"
#include "platform/UrlSession.h"
#include <iterator>

namespace quillora::test {

// Counts every request but tells the delegate once. The flag is set before the call, so a delegate
// that calls terminate again does not recurse.
void TestApplication::terminate() {
    ++terminateRequests;
    if (terminated) return;
    terminated = true;
    if (delegate) delegate->applicationWillTerminate();
}

std::optional<Screen> TestApplication::mainScreen() {
    // An index past the end means no main screen: with one screen, index 1 gives none.
    if (!mainScreenIndex || *mainScreenIndex >= static_cast<int>(screenList.size())) return std::nullopt;
    return screenList[*mainScreenIndex];
}

namespace {
std::map<std::string, TestSingleInstance*>& registry() {
    static std::map<std::string, TestSingleInstance*> copies;
    return copies;
}
} // namespace

TestSingleInstance::~TestSingleInstance() {
    if (claimed) {
        auto it = registry().find(*claimed);
        // After a reset another copy may have claimed the same identifier; its entry must stay.
        if (it != registry().end() && it->second == this) registry().erase(it);
    }
}

bool TestSingleInstance::claim(const std::string& identifier, std::function<void()> openNote,
                               std::function<void(std::vector<Url>)> openFiles) {
    // try_emplace leaves an existing entry alone, so a second copy is refused, while the holder
    // may claim again to replace its callbacks.
    auto [it, inserted] = registry().try_emplace(identifier, this);
    if (!inserted && it->second != this) return false;
    claimed = identifier;
    onOpenNote = std::move(openNote);
    onOpenFiles = std::move(openFiles);
    return true;
}

void TestSingleInstance::postOpenNote(const std::string& identifier) {
    // Recorded even when no other copy is there to receive it.
    notesPosted.push_back(identifier);
    auto it = registry().find(identifier);
    if (it != registry().end() && it->second != this && it->second->onOpenNote) it->second->onOpenNote();
}

bool TestSingleInstance::postOpen(const std::string& identifier, const std::vector<Url>& files) {
    filesPosted.push_back(files);
    auto it = registry().find(identifier);
    // openFiles is static and cannot tell who calls, so a copy is kept from handing files to
    // itself here.
    if (it == registry().end() || it->second == this) return false;
    return openFiles(identifier, files);
}

bool TestSingleInstance::openFiles(const std::string& identifier, const std::vector<Url>& urls) {
    auto it = registry().find(identifier);
    if (it == registry().end() || !it->second->onOpenFiles) return false;
    it->second->onOpenFiles(urls);
    return true;
}

void TestSingleInstance::reset() { registry().clear(); }

void TestStatusButton::popUpMenu(const Menu& menu) {
    poppedMenus.push_back(menu);
    if (onPopUp) onPopUp(menu);
}

TestStatusItem::TestStatusItem(bool withButton, bool withWindow) {
    if (!withButton) return;
    testButton = std::make_unique<TestStatusButton>();
    testButton->withWindow = withWindow;
}

void TestWindow::setContentView(std::shared_ptr<WebView> newView) {
    // The old view is detached first, so setting the same view again still ends with hostWindow
    // pointing here. A null view passes through both casts harmlessly.
    if (auto* test = dynamic_cast<TestWebView*>(view.get())) test->hostWindow = nullptr;
    view = std::move(newView);
    if (auto* test = dynamic_cast<TestWebView*>(view.get())) test->hostWindow = this;
}

void TestWindow::close() {
    if (closed) return;
    // Runs over a copy, since an observer that adds another could invalidate the iterators.
    // Observers still see closed as false.
    auto observers = willClose;
    for (auto& observer : observers) observer();
    visible = false;
    closed = true;
}

void TestWindow::performClose() {
    if (delegate && !delegate->windowShouldClose(*this)) return;
    close();
}

void TestWebView::load(const Url& url, double timeout) {
    loads.push_back(url);
    loadTimeouts.push_back(timeout);
    currentUrl = url;
}

void TestWebView::loadHTMLString(const std::string& html) {
    htmlLoads.push_back(html);
    currentUrl = Url::parse("about:blank");
}

void TestWebView::evaluateJavaScript(const std::string& script,
                                     std::function<void(std::optional<std::string>)> completion) {
    pendingScripts.emplace_back(script, std::move(completion));
}

void TestWebView::finishNavigation(const Url& url) {
    currentUrl = url;
    if (configuration.delegate) configuration.delegate->didFinishNavigation(*this);
}

void TestWebView::answerScript(std::optional<std::string> result) {
    if (pendingScripts.empty()) return;
    auto completion = std::move(pendingScripts.front().second);
    // Removed before its completion runs, so a completion that queues or answers further scripts
    // does not meet this one again.
    pendingScripts.pop_front();
    completion(std::move(result));
}

TestPlatform::TestPlatform() {
    MainQueue::install(&queue);
    app.screenList = {Screen{Rect{0, 0, 1920, 1080}}};
}

TestPlatform::~TestPlatform() {
    // A probe still in flight would post its answer into this queue after it is gone.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto running = [] { return UrlSession::shared().runningTasks() + LocalHttp::shared().runningTasks(); };
    while (running() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (&MainQueue::main() == &queue) MainQueue::install(nullptr);
}

std::unique_ptr<StatusItem> TestPlatform::createStatusItem() {
    if (onCreateStatusItem) onCreateStatusItem();
    auto item = std::make_unique<TestStatusItem>(statusItemHasButton, statusButtonHasWindow);
    statusItems.push_back(item.get());
    return item;
}

TestStatusButton* TestPlatform::statusButton() const {
    // The newest item counts; the result is also null when that item was made without a button.
    return statusItems.empty() ? nullptr : statusItems.back()->testButton.get();
}

std::shared_ptr<Window> TestPlatform::createWindow(Rect contentRect) {
    if (onCreateWindow) onCreateWindow();
    auto window = std::make_shared<TestWindow>(contentRect);
    windows.push_back(window);
    return window;
}

std::shared_ptr<WebView> TestPlatform::createWebView(const WebViewConfiguration& configuration) {
    auto view = std::make_shared<TestWebView>(configuration);
    webViews.push_back(view);
    return view;
}

AlertResult TestPlatform::runModal(const Alert& alert) {
    // Like the desktop's alert, it holds the main queue back until it is answered.
    queue.hold();
    // Releasing in a destructor ends the hold on every way out, also when duringAlert throws.
    struct Release {
        ManualQueue& queue;
        ~Release() { queue.release(); }
    } release{queue};
    alerts.push_back(alert);
    if (duringAlert) duringAlert(alert);
    // Checked after duringAlert, which may therefore still add the answer for this very alert.
    if (alertAnswers.empty()) return {alertFirstButtonReturn, alert.textField.value_or("")};
    auto answer = alertAnswers.front();
    alertAnswers.pop_front();
    return answer;
}

void TestPlatform::runOpenPanel(const OpenPanel& panel, Window* parent,
                                std::function<void(std::optional<std::vector<Url>>)> completion) {
    // The completion is only stored; the test calls it from panels to choose files or, with no
    // value, to cancel.
    panels.push_back({panel, parent, std::move(completion)});
}

std::optional<Image> TestPlatform::loadImage(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Nothing is decoded: any file containing "<svg" passes, and one that cannot be opened reads
    // as empty and gives none.
    if (bytes.find("<svg") == std::string::npos) return std::nullopt;
    Image image;
    image.file = file;
    return image;
}

std::shared_ptr<void> TestPlatform::processActivityToken(const std::string& reason) {
    activityReasons.push_back(reason);
    auto token = std::make_shared<int>(0);
    activities.push_back(token);
    return token;
}

} // namespace quillora::test
