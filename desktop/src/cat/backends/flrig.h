// The flrig back end: the operator's flrig program controls the radio and
// offers XML-RPC over HTTP. Every call is one POST on a fresh connection;
// nothing is kept between calls but the address and the name.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cat/cat.h"
#include "vx/flrig.h"

namespace zr {

class FlrigClient : public Rig {
public:
    // Setting `stop` ends the call under way at once (its connect, request
    // or answer) and every later one.
    FlrigClient(std::string host, std::uint16_t port, std::string name = "FLRig",
                std::shared_ptr<StopFlag> stop = nullptr)
        : host_(std::move(host)), port_(port), name_(std::move(name)), stop_(std::move(stop)) {}

    // One call: the values of its answer, or why there are none.
    std::expected<std::vector<std::string>, std::string> call(std::string_view method,
                                                              const std::vector<vx::FlrigParam>& params = {});
    // The first value of a call without parameters.
    std::expected<std::string, std::string> call_string(std::string_view method);
    // The radio's mode names; empty when flrig cannot give them.
    std::vector<std::string> modes();

    std::expected<RigStatus, std::string> status() override;
    std::expected<void, std::string> set_freq(std::uint64_t hz) override;
    std::expected<void, std::string> set_data_mode() override;
    std::expected<void, std::string> set_mode(const std::string& mode) override;
    std::expected<void, std::string> set_ptt(bool on) override;
    // Why the last call found no flrig to talk to; nothing after a call
    // that reached it.
    std::optional<std::string> link_lost() const override { return lost_; }

private:
    std::string host_;  // as configured, not trimmed
    std::uint16_t port_;
    std::string name_;
    std::shared_ptr<StopFlag> stop_;
    std::optional<std::string> lost_;
};

// The back end for `cat_connect`: proves flrig answers, and names the
// back end after its transceiver.
std::expected<std::unique_ptr<Rig>, std::string> open_flrig(const std::string& host, std::uint16_t port,
                                                            std::shared_ptr<StopFlag> stop = nullptr);

}  // namespace zr
