// Process entry: registers the app scheme, creates the shared state, prepares
// the data folder and backup file, and opens the window "main" with the page.
// The program ends through quit_app, by closing its last window, or on
// SIGTERM, SIGINT or SIGHUP. Run by itself as the OpenGL probe, it only
// answers whether OpenGL is drawn in software, by its exit code.
#include <QApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QWebEngineUrlScheme>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "log/adif_log.h"
#include "sys/child_run.h"
#include "sys/heap.h"
#include "sys/folders.h"
#include "shell.h"

namespace {

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C) end the program
// the way "Yes" in the close dialog does: the transmitter is released, page
// storage is written out and the process ends. They must not go through the
// application's quit: that is a close request to every window, which the
// main window holds back for the page to ask the operator, so the program
// would stay up until the page stopped answering. The handler only writes a
// byte that the event loop reads; it is reset by its first use, so a second
// signal ends the process at once.
int g_signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char b = 1;
    (void)!::write(g_signal_pipe[1], &b, 1);
}

void quit_on_signals(zr::ShellApp& shell) {
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &shell);
    QObject::connect(notifier, &QSocketNotifier::activated, &shell, [&shell] { zr::quit_process(shell); });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

// Whether OpenGL here is drawn by the processor: no graphics card, as in a
// virtual machine, over a remote desktop or on a display server without one
// (or no OpenGL at all).
bool opengl_is_software() {
    QOpenGLContext context;
    if (!context.create()) return true;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) return true;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = QByteArray(name ? name : "").toLower();
    context.doneCurrent();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
        if (renderer.contains(software)) return true;
    return renderer.isEmpty();
}

// The first argument that makes the program the probe below, and nothing else.
constexpr const char* kOpenGlProbe = "--zr-opengl-probe";

// How long the probe may take: connecting to the display and making one
// OpenGL context take well under a second where either works at all.
constexpr std::chrono::seconds kOpenGlProbeLimit{5};

// The probe's run: exits 0 when OpenGL is drawn by a graphics card.
int opengl_probe(int argc, char** argv) {
    QGuiApplication probe(argc, argv);
    return opengl_is_software() ? 1 : 0;
}

// Asks opengl_is_software() of this program run anew as the probe, before
// the program has a connection to the display. The answer decides whether
// OpenGL is loaded at all: a software rasteriser brings large libraries and
// a thread per core into the process that asks, and keeps them for its life.
// A child that cannot be started or does not answer in time (ended then)
// counts as no usable OpenGL. What its display connection prints is dropped:
// the program prints it again.
bool opengl_is_software_in_child(int argc, char** argv) {
    std::vector<std::string> probe{"/proc/self/exe", kOpenGlProbe};
    for (int i = 1; i < argc; ++i) probe.emplace_back(argv[i]);
    return !zr::child_succeeds(probe, kOpenGlProbeLimit);
}

// With OpenGL the web engine hands every frame of the page to the window as a
// picture that is drawn whole: on a processor-drawn OpenGL that costs much
// processor time on every core for each frame, even when only a clock's digits
// changed (bench/README.md). Drawing in software instead copies only what
// changed, and looks the same (the page is rasterised by the processor either
// way). The program then loads no OpenGL: the windows share no OpenGL context
// and the X display's OpenGL is not set up. A choice made in the environment
// is kept. Called before the application object exists; answers whether to
// draw in software.
bool prefer_software_drawing(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return false;
    if (!opengl_is_software_in_child(argc, argv)) return false;
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    return true;
}

// Adds a switch to the web engine's command line, unless the environment
// (QTWEBENGINE_CHROMIUM_FLAGS) already sets that switch: its choice is kept.
void add_engine_flag(const QByteArray& flag) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains(flag.left(flag.indexOf('=')))) return;
    if (!flags.isEmpty()) flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + flag);
}

// The web engine's settings chosen for a program that stays open all day.
void choose_engine_flags() {
    // The page's engine compresses the text of large scripts it has not run
    // for a while, in bursts of processor time that come back as long as the
    // page is open, even when nothing else happens.
    // Keeping the text as it is costs little memory and takes those bursts
    // out of the program at rest.
    add_engine_flag("--disable-features=CompressParkableStrings");
    // The script engine collects its heap in full only when it runs short,
    // so what a view read and dropped (the rows of the Statistics view) stays
    // in memory while the page idles in Operate. The page asks for a
    // collection once it has been quiet after such work, through the
    // collector this exposes to the page's scripts. The young generation is
    // held at 2 MB a half instead of growing, where most of it stays reserved
    // while the page idles: less memory in the page's process, with typing
    // and the views as fast as before. (A smaller one looked slower to type
    // into; favouring size altogether slowed the Log and Statistics views.
    // The runs are in bench/README.md.)
    add_engine_flag("--js-flags=--expose-gc,--max-semi-space-size=2");
}

// Creates the data folder and the backup file; failures are left for the
// commands that need them to report.
void setup_app() {
    (void)zr::app_data_dir();
    (void)zr::ensure_adif_log(std::nullopt);
}

int run(int argc, char** argv) {
    // Chromium refuses to run sandboxed as root.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    choose_engine_flags();

    QWebEngineUrlScheme scheme(zr::kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);

    const bool software = prefer_software_drawing(argc, argv);
    if (!software) QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    if (software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication::setApplicationName(QString::fromUtf8(zr::kProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(zr::kVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(zr::kIdentifier));

    zr::ShellApp shell;  // creates Cat, QsoDb and Cluster
    quit_on_signals(shell);
    setup_app();
    shell.open_main_window();
    return qapp.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kOpenGlProbe) == 0) return opengl_probe(argc, argv);
    // The allocator's settings, before any thread exists: here, and through
    // the environment that the C library reads as a process starts, in the
    // web engine's processes. Settings made in the environment are kept.
    const QByteArray given = qgetenv("GLIBC_TUNABLES");
    zr::tune_own_heap(given.toStdString());
    qputenv("GLIBC_TUNABLES", QByteArray::fromStdString(zr::child_heap_tunables(given.toStdString())));
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running ZOR ZE Riruru: %s\n", e.what());
        return 101;
    }
}
