#include "cat/cat.h"

#include <algorithm>
#include <system_error>

#include "cat/backends/flex.h"
#include "cat/backends/flrig.h"
#include "cat/backends/omnirig.h"
#include "cat/backends/rigctld.h"
#include "cat/backends/serial.h"
#include "cmd/command.h"
#include "sys/folders.h"
#include "vx/text.h"

namespace zr {

Json rig_status_json(const RigStatus& s) {
    Json j = Json::object();
    j["connected"] = s.connected;
    j["online"] = s.online;
    j["freq_hz"] = s.freq_hz;
    j["mode"] = s.mode;
    j["tx"] = s.tx;
    j["name"] = s.name;
    j["detail"] = s.detail;
    return j;
}

void StopFlag::set() {
    {
        std::lock_guard lk(mu_);
        if (flag_.exchange(true)) return;
    }
    cv_.notify_all();
    waker_.wake();
}

bool StopFlag::sleep_for(std::chrono::milliseconds d) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, d, [this] { return flag_.load(); });
}

std::chrono::milliseconds poll_interval(double poll_s) {
    // NaN is not expected from JSON; treat it like "as fast as allowed".
    double s = poll_s >= 0.15 ? std::min(poll_s, 30.0) : 0.15;
    return std::chrono::milliseconds(static_cast<std::int64_t>(s * 1000.0));
}

std::expected<std::unique_ptr<Rig>, std::string> open_backend(const CatConfig& cfg, const std::filesystem::path& bridge_dir,
                                                              std::shared_ptr<StopFlag> stop, OpenFor why, bool* late) {
    if (late) *late = false;
    if (cfg.kind == "rigctld")
        return open_rigctld(cfg.rigctld_host, cfg.rigctld_port, std::move(stop), late,
                            why == OpenFor::Connect ? kRigctldConnectAttempts : 1);
    if (cfg.kind == "omnirig") return open_omnirig(cfg.omnirig_rig, bridge_dir, {}, std::move(stop));
    if (cfg.kind == "flex") return open_flex(cfg.flex_host, kFlexPort, cfg.flex_slice, cfg.flex_dax, std::move(stop));
    if (cfg.kind == "flrig") return open_flrig(cfg.flrig_host, cfg.flrig_port, std::move(stop));
    if (auto serial = vx::serial_dialect_for(cfg.kind)) return open_serial(cfg, *serial, std::move(stop));
    return std::unexpected("unknown CAT type '" + cfg.kind + "'");
}

void emit_rig_status(App& app, const RigStatus& s) {
    try {
        app.emit_all("rig-status", rig_status_json(s));
    } catch (...) {
        // A status that cannot be sent is dropped.
    }
}

Reopen reopen_for(const CatConfig& cfg, const std::filesystem::path& bridge_dir) {
    Reopen r;
    if (cfg.kind == "rigctld") {
        r.address = cfg.rigctld_host + ":" + std::to_string(cfg.rigctld_port);
        r.what = "rigctld at " + r.address;
    } else if (cfg.kind == "flrig") {
        r.address = cfg.flrig_host + ":" + std::to_string(cfg.flrig_port);
        r.what = "flrig at " + r.address;
    } else if (cfg.kind == "flex") {
        const std::string host(vx::trim_ws(cfg.flex_host));
        r.address = host + ":" + std::to_string(kFlexPort);
        r.what = "the FlexRadio at " + host;
    } else if (vx::serial_dialect_for(cfg.kind)) {
        r.address = cfg.serial_port;
        r.what = "the serial port " + std::string(vx::trim_ws(cfg.serial_port));
    } else {
        return r;
    }
    r.open = [cfg, bridge_dir](std::shared_ptr<StopFlag> stop) -> std::expected<std::unique_ptr<Rig>, ReopenFailure> {
        bool late = false;
        auto rig = open_backend(cfg, bridge_dir, std::move(stop), OpenFor::Retake, &late);
        if (!rig) return std::unexpected(ReopenFailure{std::move(rig.error()), late});
        return std::move(*rig);
    };
    return r;
}

std::chrono::milliseconds reconnect_pause(int failed, bool late, std::chrono::milliseconds interval) {
    using std::chrono::milliseconds;
    if (late) return std::min(interval, kReconnectPauseCap);
    // 1 s << 3 is past the cap already; the shift stays small.
    return std::min(milliseconds(1000) * (1 << std::clamp(failed, 0, 3)), kReconnectPauseCap);
}

std::string lost_link_text(const Reopen& r, const std::string& why) {
    std::string reason = why;
    // A failed attempt's sentence names the address; the reason follows it.
    if (auto at = r.address.empty() ? std::string::npos : why.find(r.address + ": "); at != std::string::npos)
        reason = why.substr(at + r.address.size() + 2);
    // The system's texts ("Connection refused (os error 111)") lose their
    // number and the capital that has no place inside the sentence; a name
    // ("FLRig") keeps its capitals.
    if (auto cut = reason.rfind(" (os error "); cut != std::string::npos && reason.back() == ')') reason.resize(cut);
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (reason.size() > 1 && upper(reason[0]) && reason[1] >= 'a' && reason[1] <= 'z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return "lost " + r.what + ": " + reason + "; trying again";
}

namespace {

// Publishes `now`, unless connection `id` has ended: a read that ends after a
// disconnect must not cover its default status. False once it has ended. A
// status equal to the last one is not sent again: at rest the radio answers
// the same several times a second, and every event wakes the pages.
bool publish_poll(StatusStore& store, const StopFlag& stop, App& app, std::uint64_t id, const RigStatus& now) {
    std::lock_guard pub(store.publish);
    {
        std::lock_guard lk(store.mu);
        if (store.live != id || stop.is_set()) return false;
        if (store.status == now) return true;
        store.status = now;
    }
    emit_rig_status(app, now);
    return true;
}

RigStatus lost_status(std::string text) {
    RigStatus s;
    s.connected = true;
    s.detail = std::move(text);
    return s;
}

}  // namespace

void cat_poll_thread(std::shared_ptr<StopFlag> stop, std::chrono::milliseconds interval,
                     std::shared_ptr<RigSlot> slot, std::shared_ptr<StatusStore> store, App& app,
                     std::uint64_t id, Reopen reopen) {
    int failed_attempts = 0;
    bool late = false;  // the last failure was a peer that answered too late
    bool reopening = false;
    for (;;) {
        if (stop->is_set()) return;
        if (stop->sleep_for(reopening ? reconnect_pause(failed_attempts, late, interval) : interval)) return;

        if (reopening) {
            // Opened without the slot's lock: commands meanwhile answer at
            // once with the reason, and a disconnect ends the attempt by the
            // stop flag the new back end is opened with.
            auto fresh = reopen.open(stop);
            if (stop->is_set()) return;
            std::lock_guard lk(slot->mu);
            if (!slot->active || slot->active->id != id) return;
            if (fresh) {
                slot->active->rig = std::move(*fresh);
                slot->active->lost.clear();
                reopening = false;
                failed_attempts = 0;
            } else {
                ++failed_attempts;
                late = fresh.error().late;
                slot->active->lost = lost_link_text(reopen, fresh.error().why);
            }
        }

        RigStatus now;
        {
            std::lock_guard lk(slot->mu);
            if (!slot->active || slot->active->id != id) return;
            auto& active = *slot->active;
            if (active.rig) {
                std::expected<RigStatus, std::string> read;
                try {
                    read = active.rig->status();
                } catch (const std::exception& e) {
                    read = std::unexpected(std::string(e.what()));
                }
                std::optional<std::string> lost;
                if (!read && reopen.open) lost = active.rig->link_lost();
                if (read) {
                    now = std::move(*read);
                } else if (lost) {
                    // The broken link is closed now: a serial port is held
                    // for this program alone until then.
                    late = active.rig->link_late();
                    active.rig.reset();
                    active.lost = lost_link_text(reopen, *lost);
                    reopening = true;
                } else {
                    now.connected = true;
                    now.detail = std::move(read.error());
                }
            }
            if (!active.rig) now = lost_status(active.lost);
        }
        if (!publish_poll(*store, *stop, app, id, now)) return;
    }
}

Cat::~Cat() { shutdown(); }

void Cat::stop_live() {
    std::lock_guard lk(stop_mu_);
    if (live_stop_) live_stop_->set();
    live_stop_.reset();
}

void Cat::end_connection() {
    // First the flag, without the slot lock: it ends the exchange the poll
    // thread may be in, which holds that lock.
    stop_live();
    {
        std::lock_guard lk(slot_->mu);
        if (slot_->active) {
            slot_->active->stop->set();
            slot_->active.reset();  // closes the link to the radio
        }
    }
    // The thread wakes from its sleep on the flag, or finds the slot empty
    // once the read it may be in has ended; either way it is quick.
    if (poll_.joinable()) poll_.join();
}

void Cat::publish_default(App* app) {
    std::lock_guard pub(store_->publish);
    {
        std::lock_guard lk(store_->mu);
        store_->status = RigStatus{};
        store_->live = 0;
    }
    if (app) emit_rig_status(*app, RigStatus{});
}

std::unique_lock<std::timed_mutex> Cat::lock_for_disconnect() {
    std::unique_lock conn(conn_mu_, std::defer_lock);
    // A connect holds the lock while it waits for the radio: end that wait,
    // again each round, in case the connect had not yet begun it.
    while (!conn.try_lock_for(std::chrono::milliseconds(20))) stop_live();
    return conn;
}

std::expected<RigStatus, std::string> Cat::connect(App& app, const CatConfig& cfg,
                                                   const std::filesystem::path& bridge_dir) {
    std::unique_lock conn(conn_mu_);
    end_connection();
    publish_default(&app);
    auto stop = std::make_shared<StopFlag>();
    {
        std::lock_guard lk(stop_mu_);
        live_stop_ = stop;
    }
    auto rig = open_backend(cfg, bridge_dir, stop, OpenFor::Connect);
    if (!rig) return std::unexpected(rig.error());
    if (stop->is_set()) return std::unexpected(std::string(kRigConnectEnded));
    return install_locked(app, std::move(*rig), poll_interval(cfg.poll_s), std::move(stop), reopen_for(cfg, bridge_dir));
}

std::expected<RigStatus, std::string> Cat::install(App& app, std::unique_ptr<Rig> rig,
                                                   std::chrono::milliseconds interval,
                                                   std::shared_ptr<StopFlag> stop, Reopen reopen) {
    std::unique_lock conn(conn_mu_);
    end_connection();
    publish_default(&app);
    if (!stop) stop = std::make_shared<StopFlag>();
    {
        std::lock_guard lk(stop_mu_);
        live_stop_ = stop;
    }
    return install_locked(app, std::move(rig), interval, std::move(stop), std::move(reopen));
}

std::expected<RigStatus, std::string> Cat::install_locked(App& app, std::unique_ptr<Rig> rig,
                                                          std::chrono::milliseconds interval,
                                                          std::shared_ptr<StopFlag> stop, Reopen reopen) {
    const std::uint64_t id = ++next_id_;
    {
        std::lock_guard lk(slot_->mu);
        slot_->active = ActiveRig{std::move(rig), {}, stop, id};
    }

    // A radio that does not answer yet still connects; the first poll
    // reports why it is offline.
    RigStatus first;
    if (auto q = query_status()) first = std::move(*q);
    // Unless a disconnect ended the connection while the radio was asked.
    if (stop->is_set()) {
        end_connection();
        publish_default(&app);
        return std::unexpected(std::string(kRigConnectEnded));
    }

    {
        std::lock_guard lk(store_->mu);
        store_->status = first;
        store_->live = id;
    }

    try {
        poll_ = std::thread(cat_poll_thread, stop, interval, slot_, store_, std::ref(app), id, std::move(reopen));
    } catch (const std::system_error& e) {
        end_connection();
        publish_default(&app);
        return std::unexpected(std::string("cannot start the radio poll thread: ") + e.what());
    }
    return first;
}

void Cat::disconnect(App& app) {
    auto conn = lock_for_disconnect();
    end_connection();
    publish_default(&app);
}

void Cat::shutdown() {
    auto conn = lock_for_disconnect();
    end_connection();
    publish_default(nullptr);
}

RigStatus Cat::status() const {
    std::lock_guard lk(store_->mu);
    return store_->status;
}

std::expected<RigStatus, std::string> Cat::query_status() {
    std::lock_guard lk(slot_->mu);
    if (!slot_->active) return RigStatus{};
    if (!slot_->active->rig) return std::unexpected(slot_->active->lost);
    return slot_->active->rig->status();
}

std::expected<Rig*, std::string> Cat::rig_locked() {
    if (!slot_->active) return std::unexpected(std::string(kRigNotConnected));
    if (!slot_->active->rig) return std::unexpected(slot_->active->lost);
    return slot_->active->rig.get();
}

std::expected<void, std::string> Cat::set_freq(std::uint64_t hz) {
    std::lock_guard lk(slot_->mu);
    auto rig = rig_locked();
    if (!rig) return std::unexpected(rig.error());
    return (*rig)->set_freq(hz);
}

std::expected<void, std::string> Cat::set_mode(const std::string& mode) {
    std::lock_guard lk(slot_->mu);
    auto rig = rig_locked();
    if (!rig) return std::unexpected(rig.error());
    return (*rig)->set_mode(mode);
}

std::expected<void, std::string> Cat::set_ptt(bool on) {
    std::lock_guard lk(slot_->mu);
    auto rig = rig_locked();
    if (!rig) return std::unexpected(rig.error());
    return (*rig)->set_ptt(on);
}

// ---------------------------------------------------------------- commands

Answer cmd_cat_connect(App& app, const Args& args) {
    auto cfg = args.record<CatConfig>("cfg", read_cat_config);
    if (!cfg) return std::unexpected(cfg.error());
    auto data = app_data_dir();
    if (!data) return std::unexpected(data.error());
    auto first = app.cat().connect(app, *cfg, *data / "bridge");
    if (!first) return std::unexpected(first.error());
    return rig_status_json(*first);
}

Answer cmd_cat_disconnect(App& app, const Args&) {
    app.cat().disconnect(app);
    return Json(nullptr);
}

Answer cmd_cat_status(App& app, const Args&) { return rig_status_json(app.cat().status()); }

Answer cmd_cat_set_freq(App& app, const Args& args) {
    auto hz = args.u64("hz");
    if (!hz) return std::unexpected(hz.error());
    if (auto r = app.cat().set_freq(*hz); !r) return std::unexpected(r.error());
    return Json(nullptr);
}

Answer cmd_cat_set_mode(App& app, const Args& args) {
    auto mode = args.text("mode");
    if (!mode) return std::unexpected(mode.error());
    if (auto r = app.cat().set_mode(*mode); !r) return std::unexpected(r.error());
    return Json(nullptr);
}

}  // namespace zr
