// The Qt side of the program: windows with their web views, the bridge each
// page talks through, the app scheme that serves the embedded page, and the
// pools the asynchronous commands run on.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "../app.h"
#include "../dispatcher.h"
#include "../quit.h"

namespace zr {

inline constexpr const char* kScheme = "app";
inline constexpr const char* kStartUrl = "app://zor/index.html";

class ShellApp;

// The object every page sees as `core`.
class Bridge : public QObject {
    Q_OBJECT
public:
    Bridge(ShellApp& shell, QString label, QWebEnginePage* page);
    const QString& label() const { return label_; }

public slots:
    void invoke(const QString& id, const QString& name, const QString& argsJson);
    // Native pickers; each answers through `reply` with the chosen path as a
    // JSON string, or null when the operator cancels.
    void pickFolder(const QString& id, const QString& title);
    // filtersJson: [{"name": "WAV audio", "extensions": ["wav"]}, ...]
    void pickFile(const QString& id, const QString& title, const QString& filtersJson);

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

// Serves the embedded page files from the program's resources.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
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

class ShellApp : public QObject, public App {
    Q_OBJECT
public:
    ShellApp();
    ~ShellApp() override;

    void emit_all(const std::string& name, const Json& payload) override;

    Dispatcher& dispatcher() { return dispatcher_; }
    QWebEngineProfile* profile() const { return profile_; }
    PageWindow* open_main_window();
    void window_closed(PageWindow* w);
    // What a close request on the main window does once the page is ready.
    CloseGuard& close_guard() { return close_guard_; }

private:
    QThreadPool task_pool_;
    QThreadPool blocking_pool_;
    Dispatcher dispatcher_;
    QWebEngineProfile* profile_ = nullptr;
    QHash<QString, QPointer<PageWindow>> windows_;
    CloseGuard close_guard_;
};

}  // namespace zr
