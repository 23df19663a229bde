// The program's roof: the one object that owns the subsystems' shared state
// and the threads, and ends them in order. Commands see it as the `App`
// handle (cmd/app.h).
#pragma once

#include <memory>

#include "cmd/app.h"

namespace zr {

inline constexpr const char* kProductName = "ZOR ZE Riruru";
inline constexpr const char* kVersion = "0.0.8";

class Program : public App {
public:
    Program();
    ~Program() override;

    Cat& cat() override { return *cat_; }
    QsoDb& qso_db() override { return *qso_db_; }
    Cluster& cluster() override { return *cluster_; }
    Threads& threads() override { return threads_; }
    Sequence& in_order() override { return in_order_; }

    // Stops and joins every thread that uses this object: the ordered
    // writes (run to their end first), the commands', alerts' and reapers'
    // threads, the radio's poll thread and its back end's reader threads, and
    // the cluster readers. Some of them send events through emit_all, so
    // every derived class calls this first in its destructor; later calls do
    // nothing. Quit does not come here: it ends the process (app/quit.h).
    void shutdown();

private:
    std::unique_ptr<Cat> cat_;
    std::unique_ptr<QsoDb> qso_db_;
    std::unique_ptr<Cluster> cluster_;
    Threads threads_;
    Sequence in_order_;
};

// A program without windows, for tools and tests: events are dropped.
class HeadlessApp : public Program {
public:
    ~HeadlessApp() override { shutdown(); }
    void emit_all(const std::string&, const Json&) override {}
};

}  // namespace zr
