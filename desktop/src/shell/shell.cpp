#include "shell.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineNotification>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "answer_roads.h"
#include "files/files.h"
#include "sys/folders.h"
#include "sys/heap.h"
#include "sys/desktop_notices.h"
#include "test_hooks.h"

namespace zr {

namespace {

// A large answer (the whole log for Statistics, the worked-before summary)
// leaves room in the heap that the program would hold while it rests. Once
// no large answer has been handed to a page for a few seconds, that room goes
// back to the system. Called on the window thread.
void after_answer(qsizetype bytes) {
    constexpr qsizetype kLarge = qsizetype(1) << 20;
    constexpr int kQuietMs = 5000;
    if (bytes < kLarge) return;
    static QTimer* const quiet = [] {
        auto* t = new QTimer(qApp);
        t->setSingleShot(true);
        t->setInterval(kQuietMs);
        QObject::connect(t, &QTimer::timeout, t, [] { return_free_heap(); });
        return t;
    }();
    quiet->start();
}

}  // namespace

// ---------------------------------------------------------------- Bridge

Bridge::Bridge(ShellApp& shell, QString label, QWebEnginePage* page)
    : QObject(page), shell_(shell), label_(std::move(label)), page_(page) {}

bool own_page_url(const QUrl& url) {
    return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost);
}

bool Bridge::testHooks() const { return test_hooks_on(); }

bool Bridge::from_own_page() const { return page_ && own_page_url(page_->url()); }

void Bridge::invoke(const QString& id, const QString& name, const QString& argsJson) {
    // Only the program's own pages may reach the core.
    if (!from_own_page()) {
        emit reply(id, false, QStringLiteral("Command %1 not found").arg(name));
        return;
    }
    if (auto refused = channel_refusal(name.toStdString())) {
        emit reply(id, false, QString::fromStdString(*refused));
        return;
    }
    Request req = request_from_text(name.toStdString(), argsJson.toStdString());
    QPointer<Bridge> self(this);
    bool known = shell_.dispatcher().dispatch(std::move(req), [self, id](Answer a) {
        bool ok = a.has_value();
        QString text = ok ? QString::fromStdString(answer_text(*a)) : QString::fromStdString(a.error());
        auto deliver = [self, id, ok, text]() {
            if (self) emit self->reply(id, ok, text);
            after_answer(text.size() * qsizetype(sizeof(QChar)));
        };
        if (self && QThread::currentThread() == self->thread())
            deliver();
        else
            QMetaObject::invokeMethod(qApp, deliver, Qt::QueuedConnection);
    });
    if (!known) emit reply(id, false, QString::fromStdString(Dispatcher::not_found_text(name.toStdString())));
}

void Bridge::invokeAll(const QStringList& calls) {
    for (qsizetype i = 0; i + 2 < calls.size(); i += 3) invoke(calls[i], calls[i + 1], calls[i + 2]);
}

void Bridge::pickFolder(const QString& id, const QString& title) { open_picker(id, title, true, {}); }

void Bridge::pickFile(const QString& id, const QString& title, const QString& filtersJson) {
    // Filters as the page names them, turned into Qt's "Name (*.a *.b)" form.
    QStringList filters;
    for (const auto& f : QJsonDocument::fromJson(filtersJson.toUtf8()).array()) {
        QStringList patterns;
        for (const auto& e : f.toObject().value(QStringLiteral("extensions")).toArray()) {
            // In any letter case: on a file system that tells cases apart,
            // LOG.ADI must show beside log.adi.
            std::string pattern = any_case_pattern(e.toString().toStdString());
            if (!pattern.empty()) patterns << QString::fromStdString(pattern);
        }
        if (!patterns.isEmpty())
            filters << QStringLiteral("%1 (%2)").arg(f.toObject().value(QStringLiteral("name")).toString(),
                                                      patterns.join(QLatin1Char(' ')));
    }
    open_picker(id, title, false, filters);
}

void Bridge::open_picker(const QString& id, const QString& title, bool folder, const QStringList& filters) {
    if (!from_own_page()) {
        emit reply(id, false, QStringLiteral("The file dialog is not available here"));
        return;
    }
    // Window-modal and answered from `finished`, so the event loop (and every
    // other command) keeps running while the dialog is open.
    // It opens where the operator last picked something in this run, else in
    // the home folder: never in the program's working folder.
    static QString last_folder;
    const QString start = !last_folder.isEmpty() && QDir(last_folder).exists() ? last_folder : QDir::homePath();
    auto* dlg = new QFileDialog(QWebEngineView::forPage(page_), title, start);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    if (folder) {
        dlg->setFileMode(QFileDialog::Directory);
        dlg->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dlg->setFileMode(QFileDialog::ExistingFile);
        // The names alone: the patterns spell every letter in both cases.
        dlg->setOption(QFileDialog::HideNameFilterDetails);
        if (!filters.isEmpty()) dlg->setNameFilters(filters);
    }
    QPointer<Bridge> self(this);
    connect(dlg, &QFileDialog::finished, dlg, [self, dlg, id, folder](int result) {
        if (!self) return;
        QStringList chosen = result == QDialog::Accepted ? dlg->selectedFiles() : QStringList{};
        if (chosen.size() == 1) last_folder = folder ? chosen.front() : QFileInfo(chosen.front()).absolutePath();
        QString json = chosen.size() == 1
                           ? QString::fromUtf8(QJsonDocument(QJsonArray{chosen.front()}).toJson(QJsonDocument::Compact))
                           : QStringLiteral("null");
        // The single path was wrapped in an array to get JSON string quoting; unwrap it.
        if (chosen.size() == 1) json = json.mid(1, json.size() - 2);
        emit self->reply(id, true, json);
    });
    dlg->open();
}

// ---------------------------------------------------------------- GuardedPage

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) { return own_page_url(url); }

QWebEnginePage* GuardedPage::createWindow(WebWindowType) { return nullptr; }

namespace {

// The page's alert and confirmation boxes: titled with the program's name,
// the page's text shown as it is (never read as markup).
bool ask_in_box(QWebEnginePage* page, const QString& text, bool question) {
    QMessageBox box(question ? QMessageBox::Question : QMessageBox::Information, QString::fromUtf8(kProductName), text,
                    question ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, QWebEngineView::forPage(page));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

}  // namespace

void GuardedPage::javaScriptAlert(const QUrl&, const QString& msg) { (void)ask_in_box(this, msg, false); }

bool GuardedPage::javaScriptConfirm(const QUrl&, const QString& msg) { return ask_in_box(this, msg, true); }

// ---------------------------------------------------------------- SchemeHandler

void SchemeHandler::answer(QWebEngineUrlRequestJob* job, const AnswerRoute& route) {
    // Only the program's own pages may ask, of the program's own host, and only to read.
    if (!own_page_url(job->initiator()) || !own_page_url(job->requestUrl()) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QPointer<QWebEngineUrlRequestJob> held(job);
    const bool known = shell_.dispatcher().dispatch(request_from_text(route.command, route.args), [held, mime = QByteArray(route.mime)](Answer a) {
        // The answer's text is handed over as the body: no second encoding.
        auto body = std::make_shared<QByteArray>(QByteArray::fromStdString(a ? answer_text(*a) : a.error()));
        auto deliver = [held, body, type = a ? mime : QByteArrayLiteral("text/plain; charset=utf-8")] {
            if (!held) return;  // the page gave up on the request
            auto* buf = new QBuffer(held);
            buf->setData(std::move(*body));
            buf->open(QIODevice::ReadOnly);
            held->reply(type, buf);
            after_answer(buf->size());
        };
        if (QThread::currentThread() == qApp->thread())
            deliver();
        else
            QMetaObject::invokeMethod(qApp, deliver, Qt::QueuedConnection);
    });
    if (!known) job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    QString path = job->requestUrl().path();
    for (const auto& route : kAnswerRoutes)
        if (path == QLatin1String(route.path)) return answer(job, route);
    if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");
    QString resource;
    if (path == QLatin1String("/qwebchannel.js"))
        resource = QStringLiteral(":/qtwebchannel/qwebchannel.js");
    else if (!path.contains(QLatin1String("..")))
        resource = QStringLiteral(":/ui") + path;
    QFile f(resource);
    if (resource.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buf = new QBuffer(job);
    buf->setData(f.readAll());
    buf->open(QIODevice::ReadOnly);
    static const QMimeDatabase mimes;
    QByteArray mime = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
    if (path.endsWith(QLatin1String(".js")) || path.endsWith(QLatin1String(".mjs"))) mime = "text/javascript";
    job->reply(mime, buf);
}

// ---------------------------------------------------------------- PageWindow

PageWindow::PageWindow(ShellApp& shell, QString label) : shell_(shell), label_(std::move(label)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* page = new GuardedPage(shell.profile(), this);
    bridge_ = new Bridge(shell, label_, page);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("core"), bridge_);
    page->setWebChannel(channel);
    setPage(page);
    set_background(QColor(13, 18, 38));
    // The page's own window.close() is a close request like the title bar's.
    connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    // Desktop notifications for the program's own pages; every other origin
    // and every other feature is refused.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                const bool grant = feature == QWebEnginePage::Notifications && own_page_url(origin);
                page->setFeaturePermission(origin, feature,
                                           grant ? QWebEnginePage::PermissionGrantedByUser
                                                 : QWebEnginePage::PermissionDeniedByUser);
            });
    if (label_ == QLatin1String("main")) {
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus, int) { shell_.close_guard().on_renderer_gone(); });
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (ok) shell_.close_guard().on_page_loaded();
        });
    }
}

void PageWindow::set_background(const QColor& colour) {
    page()->setBackgroundColor(colour);
    // A palette, not a style sheet: a style sheet would reach every dialog
    // opened over this window (file pickers, message boxes) and draw their
    // text on this dark colour; a palette stays on the window and the widgets
    // inside it, and dialogs keep the desktop's colours.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
}

void PageWindow::closeEvent(QCloseEvent* e) {
    // Once the page listens, it decides how the main window closes: it asks
    // the operator, saves and calls quit_app. Other windows close at once.
    if (label_ == QLatin1String("main") && frontend_is_ready()) {
        auto decision = shell_.close_guard().on_close_request(CloseGuard::Clock::now());
        if (decision == CloseGuard::Decision::Quit) quit_process(shell_);  // the page cannot answer any more
        e->ignore();
        if (decision == CloseGuard::Decision::HoldAndProbe) {
            QPointer<ShellApp> shell(&shell_);
            page()->runJavaScript(QStringLiteral("0"), [shell](const QVariant&) {
                if (shell) shell->close_guard().on_probe_answered();
            });
        }
        shell_.emit_all("close-requested", nullptr);
        return;
    }
    shell_.window_closed(this);
    e->accept();
}

// ---------------------------------------------------------------- ShellApp

ShellApp::ShellApp()
    : dispatcher_(*this, [this](std::function<void()> job) { blocking_pool_.start(std::move(job)); }) {
    blocking_pool_.setMaxThreadCount(64);
    profile_ = make_profile();
    profile_->installUrlSchemeHandler(kScheme, new SchemeHandler(*this, this));
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &ShellApp::save_download);
    notices_ = new DesktopNotices(QDBusConnection::sessionBus(), QString::fromLatin1(kProductName), this);
    profile_->setNotificationPresenter(
        [this](std::unique_ptr<QWebEngineNotification> n) { present_notification(std::move(n)); });
    if (test_hooks_on()) report_dialogs(this);
}

void ShellApp::present_notification(std::unique_ptr<QWebEngineNotification> notification) {
    if (!own_page_url(notification->origin())) return;
    // The page's notices are all silent: an alert plays its own sound.
    const quint64 key = notices_->show(notification->title(), notification->message(), true);
    // Kept until either side ends it, so that the page's close() reaches the
    // desktop and the desktop's dismissal reaches the page.
    QWebEngineNotification* held = notification.release();
    held->setParent(notices_);
    connect(notices_, &DesktopNotices::answered, held, [held, key](quint64 answered, bool shown) {
        if (answered == key && shown) held->show();
    });
    connect(held, &QWebEngineNotification::closed, notices_, [this, held, key] {
        notices_->close(key);
        held->deleteLater();
    });
    connect(notices_, &DesktopNotices::ended, held, [held, key](quint64 ended) {
        if (ended != key) return;
        held->close();
        held->deleteLater();
    });
}

void ShellApp::save_download(QWebEngineDownloadRequest* download) {
    QPointer<QWebEngineDownloadRequest> guard(download);
    QWidget* parent = download->page() ? QWebEngineView::forPage(download->page()) : nullptr;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    // The request must be answered before this slot returns; the dialog runs
    // its own event loop meanwhile, so commands and events keep flowing.
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save as"), QDir(folder).filePath(download->downloadFileName()));
    if (!guard) return;
    if (path.isEmpty()) {
        download->cancel();
        return;
    }
    const QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, [download, path] {
        if (download->isFinished() && download->state() == QWebEngineDownloadRequest::DownloadCompleted)
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    download->accept();
}

namespace {

// The web engine writes its table of visited links with the process's umask
// (readable by everyone under the usual 022), while it keeps every other file
// owner-only. It rewrites that file in place, so a file that already exists
// owner-only stays so: create it so, or take the others' rights away, before
// the engine starts writing.
void keep_visited_links_private(const std::filesystem::path& storage) {
    std::error_code ec;
    std::filesystem::create_directories(storage, ec);
    ::chmod(storage.c_str(), 0700);
    const auto file = storage / "Visited Links";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

}  // namespace

QWebEngineProfile* ShellApp::make_profile() {
    // The web engine starts with the default profile, which keeps nothing on
    // disk, and under the product's name.
    (void)QWebEngineProfile::defaultProfile();
    // A named profile begins at a folder of its own under the application
    // name in the data home, and writes a file there when it is moved: let
    // that folder lie inside the program's data folder, and clear it away.
    const QString product = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QString::fromUtf8(kIdentifier));
    auto* profile = new QWebEngineProfile(QStringLiteral("zor-ze-riruru"), this);
    const std::filesystem::path first = profile->persistentStoragePath().toStdString();
    QCoreApplication::setApplicationName(product);
    if (auto dir = app_data_dir()) {
        keep_visited_links_private(*dir / "webengine");
        profile->setPersistentStoragePath(QString::fromStdString((*dir / "webengine").string()));
        if (first.parent_path().parent_path() == *dir) {
            std::error_code ec;
            std::filesystem::remove(first / "user_prefs.json", ec);
            std::filesystem::remove(first, ec);                // only when empty
            std::filesystem::remove(first.parent_path(), ec);  // likewise
        }
    }
    if (auto dir = cache_dir()) profile->setCachePath(QString::fromStdString(dir->string()));
    // The page and its files come from the program itself, never through the
    // engine's HTTP cache; what it fetches from outside (a callsign's photo)
    // is small and shown now and then. No cache: nothing held for it in
    // memory or written to disk all day.
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    return profile;
}

ShellApp::~ShellApp() {
    // Some of the threads send events through this object: end them first.
    shutdown();
    // The blocking pool's jobs end on their own time-outs; its destructor
    // waits for them before the state they use goes away.
}

namespace {

// Whether this process still holds `file` open (read from /proc/self/fd).
bool holds_open(const std::filesystem::path& file) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(fd.path(), link_ec) == file && !link_ec) return true;
    }
    return false;
}

}  // namespace

void ShellApp::save_before_exit(std::chrono::milliseconds limit) {
    // The web engine keeps page storage in memory and writes it to its
    // database only now and then. Closing the pages and then the profile
    // makes it write whatever is pending and close the database; the lock
    // file of the database is let go only after the last write, so its end
    // tells that page storage is on disk.
    if (!profile_) return;
    std::filesystem::path lock =
        std::filesystem::path(profile_->persistentStoragePath().toStdString()) / "Local Storage" / "leveldb" / "LOCK";
    // /proc names open files by their real path: a home reached through a
    // symbolic link must be resolved to match.
    std::error_code real_ec;
    if (auto real = std::filesystem::weakly_canonical(lock, real_ec); !real_ec) lock = real;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // A dialog still open (a file picker, a confirmation box) may live on the
    // stack of the nested loop that shows it: it must not go with its window.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->parentWidget())
            dialog->setParent(nullptr, dialog->windowFlags());
    const auto windows = windows_.values();
    windows_.clear();
    for (const auto& w : windows) delete w.data();
    delete profile_;
    profile_ = nullptr;

    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!holds_open(lock)) loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!holds_open(lock)) return;
    poll.start(5);
    loop.exec();
}

PageWindow* ShellApp::open_main_window() {
    auto* w = new PageWindow(*this, QStringLiteral("main"));
    w->setWindowTitle(QString::fromUtf8(kProductName));
    w->setMinimumSize(1120, 720);
    w->resize(1560, 940);
    w->setWindowIcon(QIcon(QStringLiteral(":/icons/icon-256.png")));
    windows_.insert(w->label(), w);
    w->load(QUrl(QString::fromLatin1(kStartUrl)));
    w->show();
    return w;
}

PageWindow* ShellApp::open_popout(const QString& label, const QString& title, int w, int h) {
    auto* win = new PageWindow(*this, label);
    win->set_background(QColor(0x04, 0x07, 0x0d));
    win->setWindowTitle(title);
    win->setMinimumSize(420, 300);
    win->resize(w, h);
    win->setWindowIcon(QIcon(QStringLiteral(":/icons/icon-256.png")));
    windows_.insert(label, win);
    win->load(QUrl(QString::fromLatin1(kStartUrl) + QStringLiteral("?popout=") + label.mid(7)));
    win->show();
    return win;
}

void ShellApp::emit_json_all(const QString& name, const QString& json) {
    for (auto& w : windows_)
        if (w) emit w->bridge()->coreEvent(name, json);
}

void ShellApp::window_closed(PageWindow* w) { windows_.remove(w->label()); }

void ShellApp::emit_all(const std::string& name, const Json& payload) {
    QString n = QString::fromStdString(name);
    QString p = QString::fromStdString(payload.dump());
    QPointer<ShellApp> self(this);
    QMetaObject::invokeMethod(
        qApp,
        [self, n, p]() {
            if (!self) return;
            for (auto& w : self->windows_)
                if (w) emit w->bridge()->coreEvent(n, p);
        },
        Qt::QueuedConnection);
}

}  // namespace zr
