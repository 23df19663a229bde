/*
 * Builds the radio, log store and cluster state; shutdown closes the ordered queue, joins the
 * threads, then stops the radio and cluster.
 */
#include "app/app.h"

#include "cat/cat.h"
#include "cluster/cluster.h"
#include "log/qso_db_state.h"

namespace zr {

Program::Program()
    : cat_(std::make_unique<Cat>()), qso_db_(std::make_unique<QsoDb>()), cluster_(std::make_unique<Cluster>()) {}

Program::~Program() { shutdown(); }

void Program::shutdown() {
    in_order_.close();
    threads_.stop_and_join();
    cat_->shutdown();
    cluster_shutdown(*cluster_);
}

}  // namespace zr
