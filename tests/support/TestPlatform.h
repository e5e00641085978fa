#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "platform/Platform.h"
#include "platform/WebViewDelegate.h"
#include "support/ManualQueue.h"

namespace quillora::test {

class TestWebView;

class TestApplication : public Application {
public:
    void setDelegate(ApplicationDelegate* newDelegate) override { delegate = newDelegate; }
    void setTaskbarEntry(TaskbarEntry entry) override { taskbarEntry = entry; }
    void activateIgnoringOtherApps() override { ++activations; }
    void terminate() override;
    std::vector<Screen> screens() override { return screenList; }
    std::optional<Screen> mainScreen() override;
    void setMainMenu(const Menu& menu) override { mainMenu = menu; ++mainMenuInstalls; }
    Window* keyWindow() override { return key; }

    ApplicationDelegate* delegate = nullptr;
    std::optional<TaskbarEntry> taskbarEntry;
    int activations = 0;
    int terminateRequests = 0;
    bool terminated = false;              // applicationWillTerminate ran
    std::vector<Screen> screenList;       // primary first
    std::optional<int> mainScreenIndex = 0;
    std::optional<Menu> mainMenu;
    int mainMenuInstalls = 0;
    Window* key = nullptr;
};

class TestWorkspace : public Workspace {
public:
    void openUrl(const Url& url) override { openedUrls.push_back(url); }
    void revealInFileBrowser(const std::filesystem::path& file) override { revealed.push_back(file); }
    std::vector<Url> openedUrls;
    std::vector<std::filesystem::path> revealed;
};

// Copies of the application in one test share this registry, as copies share a session bus.
class TestSingleInstance : public SingleInstance {
public:
    ~TestSingleInstance() override;
    bool claim(const std::string& identifier, std::function<void()> onOpenNote,
               std::function<void(std::vector<Url>)> onOpenFiles) override;
    void postOpenNote(const std::string& identifier) override;
    // Hands the files to the registered copy; false when none is registered or it takes no files.
    bool postOpen(const std::string& identifier, const std::vector<Url>& files) override;
    // What a launch with file arguments does: hand them to the running copy.
    static bool openFiles(const std::string& identifier, const std::vector<Url>& urls);
    static void reset();

    std::vector<std::string> notesPosted;
    std::vector<std::vector<Url>> filesPosted;
    std::function<void()> onOpenNote;
    std::function<void(std::vector<Url>)> onOpenFiles;
    std::optional<std::string> claimed;
};

class TestStatusButton : public StatusButton {
public:
    void setImage(const Image& newImage) override { image = newImage; }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setAction(std::function<void(MouseEventType)> newAction) override { action = std::move(newAction); }
    void highlight(bool on) override { highlights.push_back(on); highlighted = on; }
    void popUpMenu(const Menu& menu) override;
    void setMenu(const Menu& newMenu) override { currentMenu = newMenu; }
    bool hasWindow() const override { return withWindow; }
    void setDraggingDestination(DraggingDestination* destination) override { draggingDestination = destination; }
    void setNoTrayNotice(const std::string& title, const std::string& body) override { noTrayNotice = {title, body}; }

    void click(MouseEventType type) { if (action) action(type); }

    std::optional<Image> image;
    std::string toolTip;
    std::function<void(MouseEventType)> action;
    std::vector<bool> highlights;
    bool highlighted = false;
    std::vector<Menu> poppedMenus;
    std::optional<Menu> currentMenu;  // the last one handed over with setMenu
    // Runs while a menu is up, e.g. to pick an item.
    std::function<void(const Menu&)> onPopUp;
    bool withWindow = true;
    DraggingDestination* draggingDestination = nullptr;
    std::optional<std::pair<std::string, std::string>> noTrayNotice;  // title, body
};

class TestStatusItem : public StatusItem {
public:
    explicit TestStatusItem(bool withButton, bool withWindow);
    StatusButton* button() override { return testButton.get(); }
    std::unique_ptr<TestStatusButton> testButton;
};

class TestWindow : public Window {
public:
    explicit TestWindow(Rect contentRect) : content(contentRect) {}
    void setTitle(const std::string& title) override { windowTitle = title; }
    std::string title() const override { return windowTitle; }
    Rect contentRect() const override { return content; }
    void setContentMinSize(Size size) override { minSize = size; }
    void setFrame(Rect newFrame) override { frame = newFrame; content = newFrame; }
    void center() override { ++centerings; }
    void setContentView(std::shared_ptr<WebView> view) override;
    WebView* webView() const override { return view.get(); }
    void setDelegate(WindowDelegate* newDelegate) override { delegate = newDelegate; }
    void moveToCurrentWorkspace() override { movedToCurrentWorkspace = true; }
    void present() override { visible = true; closed = false; ++presentCount; }
    void raise() override { visible = true; ++raiseCount; }
    void showWithoutFocus() override { visible = true; closed = false; ++unfocusedShowCount; }
    void hide() override { visible = false; }
    void close() override;
    bool isVisible() const override { return visible; }
    void observeWillClose(std::function<void()> observer) override { willClose.push_back(std::move(observer)); }

    // The user presses the close button: the delegate may refuse.
    void performClose();

    std::string windowTitle;
    Rect content;
    std::optional<Rect> frame;
    std::optional<Size> minSize;
    int centerings = 0;
    std::shared_ptr<WebView> view;
    WindowDelegate* delegate = nullptr;
    bool movedToCurrentWorkspace = false;
    bool visible = false;
    bool closed = false;
    int presentCount = 0;
    int raiseCount = 0;
    int unfocusedShowCount = 0;
    std::vector<std::function<void()>> willClose;
};

class TestWebView : public WebView {
public:
    explicit TestWebView(WebViewConfiguration given) : configuration(std::move(given)) {}
    std::optional<Url> url() const override { return currentUrl; }
    void load(const Url& url, double timeout) override;
    // Notes the loads made before it, so that a test sees whether it came ahead of them.
    void prewarm() override { prewarms.push_back(loads.size()); }
    void loadHTMLString(const std::string& html) override;
    void reloadFromOrigin() override { ++reloads; }
    void evaluateJavaScript(const std::string& script,
                            std::function<void(std::optional<std::string>)> completion) override;
    void removeScriptMessageHandler(const std::string& name) override { removedHandlers.push_back(name); }
    Window* window() const override { return hostWindow; }

    // Finishes the current load as the engine would: the delegate hears of it.
    void finishNavigation(const Url& url);
    // Answers the oldest pending script evaluation.
    void answerScript(std::optional<std::string> result);

    WebViewConfiguration configuration;
    std::optional<Url> currentUrl;
    std::vector<Url> loads;
    std::vector<double> loadTimeouts;
    std::vector<size_t> prewarms;
    std::vector<std::string> htmlLoads;
    int reloads = 0;
    std::deque<std::pair<std::string, std::function<void(std::optional<std::string>)>>> pendingScripts;
    std::vector<std::string> removedHandlers;
    Window* hostWindow = nullptr;
};

struct RecordedPanel {
    OpenPanel panel;
    Window* parent = nullptr;
    std::function<void(std::optional<std::vector<Url>>)> completion;
};

class TestPlatform : public Platform {
public:
    TestPlatform();
    ~TestPlatform() override;

    Application& application() override { return app; }
    Workspace& workspace() override { return work; }
    SingleInstance& singleInstance() override { return instance; }
    std::unique_ptr<StatusItem> createStatusItem() override;
    std::shared_ptr<Window> createWindow(Rect contentRect) override;
    std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) override;
    // Notes how many windows had been made by then.
    void prepareWebViews() override { webViewPreparations.push_back(windows.size()); }
    AlertResult runModal(const Alert& alert) override;
    void runOpenPanel(const OpenPanel& panel, Window* parent,
                      std::function<void(std::optional<std::vector<Url>>)> completion) override;
    std::optional<Image> loadImage(const std::filesystem::path& file) override;
    std::shared_ptr<void> processActivityToken(const std::string& reason) override;

    ManualQueue queue;
    TestApplication app;
    TestWorkspace work;
    TestSingleInstance instance;

    // Status items made so far (owned by the caller; pointers stay valid while it keeps them).
    bool statusItemHasButton = true;
    bool statusButtonHasWindow = true;
    std::vector<TestStatusItem*> statusItems;
    TestStatusButton* statusButton() const;
    // Run as a status item or a window is being made, e.g. to see what came before it.
    std::function<void()> onCreateStatusItem;
    std::function<void()> onCreateWindow;

    std::vector<std::shared_ptr<TestWindow>> windows;
    std::vector<size_t> webViewPreparations;
    std::vector<std::shared_ptr<TestWebView>> webViews;

    std::vector<Alert> alerts;
    // Answers for the next alerts, in order; without one an alert answers its first button.
    std::deque<AlertResult> alertAnswers;
    // Runs inside the modal alert before it answers, e.g. to post blocks meant to wait for it.
    std::function<void(const Alert&)> duringAlert;

    std::vector<RecordedPanel> panels;
    std::vector<std::string> activityReasons;
    // The tokens handed out: an activity ends when its token is let go.
    std::vector<std::weak_ptr<void>> activities;
};

} // namespace quillora::test
