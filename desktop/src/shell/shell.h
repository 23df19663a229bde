// The Qt side of the program: windows with their web views, the bridge each
// page talks through, the app scheme that serves the embedded page, and the
// pool the blocking commands run on.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWebEnginePage>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/quit.h"

namespace zr {

inline constexpr const char* kScheme = "app";
// The one host of the app scheme that is the program's own page.
inline constexpr const char* kHost = "zor";
inline constexpr const char* kStartUrl = "app://zor/index.html";

// Whether `url` is one of the program's own pages: the app scheme with the
// program's own host, nothing else.
bool own_page_url(const QUrl& url);

class ShellApp;
class DesktopNotices;

// The object every page sees as `core`.
class Bridge : public QObject {
    Q_OBJECT
    // Whether the program was started with ZR_TEST_HOOKS=1 (the whole-program
    // tests and the benchmarks): only then does the page hand its back end,
    // windows and store to the test as globals. The page has it as soon as
    // the channel is up, with no request.
    Q_PROPERTY(bool testHooks READ testHooks CONSTANT)
public:
    Bridge(ShellApp& shell, QString label, QWebEnginePage* page);
    const QString& label() const { return label_; }
    bool testHooks() const;

public slots:
    void invoke(const QString& id, const QString& name, const QString& argsJson);
    // Several calls in one message, each as invoke(id, name, argsJson) in
    // turn: `calls` holds id, name and argsJson of each call one after the
    // other. The page sends the calls it makes in one go this way, so a burst
    // of commands costs one message of the web channel (and one answer to it)
    // instead of one each. An incomplete last call is dropped.
    void invokeAll(const QStringList& calls);
    // Native pickers; each answers through `reply` with the chosen path as a
    // JSON string, or null when the operator cancels.
    void pickFolder(const QString& id, const QString& title);
    // filtersJson: [{"name": "WAV audio", "extensions": ["wav"]}, ...]
    void pickFile(const QString& id, const QString& title, const QString& filtersJson);
    // Window operations of the page, answered through `reply`: "get" {label}
    // gives {x, y, w, h, max} (outer position and size in physical pixels) or
    // null when no such window is open; "set" {label, x, y, w, h} places a
    // window by its outer geometry; "maximize" {label, on}; "screens" gives
    // [{x, y, w, h}] in physical pixels; "open" {label, title, w, h} opens a
    // pop-out window (or gives the open one the focus) and answers whether it
    // was created; "focus" {label}; "emit" {name: "vx-mirror", payload}
    // sends the payload to every window. Only the windows "main" and
    // "popout-*" may ask, and only about those windows.
    void windowOp(const QString& id, const QString& op, const QString& argsJson);

signals:
    void reply(const QString& id, bool ok, const QString& json);
    void coreEvent(const QString& name, const QString& json);

private:
    ShellApp& shell_;
    QString label_;
    QPointer<QWebEnginePage> page_;

    bool from_own_page() const;
    void open_picker(const QString& id, const QString& title, bool folder, const QStringList& filters);
};

// A page that stays on the program's own scheme and opens no windows itself.
class GuardedPage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

// The paths under the app scheme that answer a command, the command each one
// runs with its fixed arguments, and the body's type. Nothing of the URL
// reaches the command.
struct AnswerRoute {
    const char* path;
    const char* command;
    const char* args;
    const char* mime;
};
inline constexpr AnswerRoute kAnswerRoutes[] = {
    // Packed for the page (see cmd_qso_worked_summary), not JSON.
    {"/answer/worked-summary", "qso_worked_summary", R"({"packed":true})", "application/x-packed; charset=utf-8"},
    // The next piece of the log file an import reads: the file's own bytes.
    {"/answer/log-file-piece", "log_file_piece", "{}", "application/octet-stream"},
};

// Serves the embedded page files from the program's resources, and the
// answers of the few commands whose answers are large (kAnswerRoutes) as
// response bodies: the page reads them as text, instead of as a string
// inside the web channel's own JSON message.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    SchemeHandler(ShellApp& shell, QObject* parent) : QWebEngineUrlSchemeHandler(parent), shell_(shell) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    ShellApp& shell_;
    // Answers the route's command to a GET from one of the program's own
    // pages: the answer's text as the route's type, or the error sentence
    // as "text/plain".
    void answer(QWebEngineUrlRequestJob* job, const AnswerRoute& route);
};

class PageWindow : public QWebEngineView {
    Q_OBJECT
public:
    PageWindow(ShellApp& shell, QString label);
    const QString& label() const { return label_; }
    Bridge* bridge() const { return bridge_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    ShellApp& shell_;
    QString label_;
    Bridge* bridge_;
};

class ShellApp : public QObject, public Program {
    Q_OBJECT
public:
    ShellApp();
    ~ShellApp() override;

    void emit_all(const std::string& name, const Json& payload) override;
    void save_before_exit(std::chrono::milliseconds limit) override;

    Dispatcher& dispatcher() { return dispatcher_; }
    QWebEngineProfile* profile() const { return profile_; }
    PageWindow* open_main_window();
    PageWindow* window(const QString& label) const;
    PageWindow* open_popout(const QString& label, const QString& title, int w, int h);
    // Sends an event straight to every page (payload already JSON text).
    void emit_json_all(const QString& name, const QString& json);
    void window_closed(PageWindow* w);
    // What a close request on the main window does once the page is ready.
    CloseGuard& close_guard() { return close_guard_; }

private:
    // The page's persistent profile: storage in the data folder, cache in
    // the cache folder, nothing elsewhere.
    QWebEngineProfile* make_profile();
    // A file the page offers as a download (the settings export): the
    // operator chooses where it is saved; it may hold passwords, so only the
    // owner may read it.
    void save_download(QWebEngineDownloadRequest* download);
    // A notification of a page, shown on the desktop's notification service.
    void present_notification(std::unique_ptr<QWebEngineNotification> notification);

    QThreadPool blocking_pool_;
    Dispatcher dispatcher_;
    QWebEngineProfile* profile_ = nullptr;
    DesktopNotices* notices_ = nullptr;
    QHash<QString, QPointer<PageWindow>> windows_;
    CloseGuard close_guard_;
};

}  // namespace zr
