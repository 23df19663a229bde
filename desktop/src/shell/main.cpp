// Process entry: registers the app scheme, creates the shared state, prepares
// the data folder and backup file, and opens the window "main" with the page.
#include <QApplication>
#include <QWebEngineUrlScheme>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "log/adif_log.h"
#include "app/folders.h"
#include "shell.h"

namespace {

// The constant configuration of the program.
struct AppConfig {
    QString product;
    QString version;
    QString identifier;
    QString start_file;
};

AppConfig g_config;

void* build_config(void*) {
    g_config = AppConfig{QString::fromUtf8(zr::kProductName), QString::fromUtf8(zr::kVersion),
                         QString::fromUtf8(zr::kIdentifier), QStringLiteral("index.html")};
    return nullptr;
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
void build_config_on_big_stack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
    pthread_t t;
    int rc = pthread_create(&t, &attr, build_config, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(t, nullptr);
    if (g_config.product.isEmpty()) {
        std::fprintf(stderr, "failed to create the generated application context\n");
        std::exit(101);
    }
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

    QWebEngineUrlScheme scheme(zr::kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);

    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(zr::kProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(zr::kVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(zr::kIdentifier));

    build_config_on_big_stack();

    zr::ShellApp shell;  // creates Cat, QsoDb and Cluster
    setup_app();
    shell.open_main_window();
    return qapp.exec();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running ZOR ZE Riruru: %s\n", e.what());
        return 101;
    }
}
