#include "app/app.h"

namespace zr {

App::App()
    : cat_(std::make_unique<Cat>()), qso_db_(std::make_unique<QsoDb>()), cluster_(std::make_unique<Cluster>()) {}

App::~App() { shutdown(); }

void App::shutdown() {
    in_order_.close();
    threads_.stop_and_join();
    cat_->shutdown();
    cluster_shutdown(*cluster_);
}

}  // namespace zr
