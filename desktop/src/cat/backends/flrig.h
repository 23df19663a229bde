// The flrig back end: the operator's flrig program controls the radio and
// offers XML-RPC over HTTP. Every call is one POST on a fresh connection;
// nothing is kept between calls but the address and the name.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "cat/cat.h"
#include "vx/flrig.h"

namespace zr {

class FlrigClient : public Rig {
public:
    FlrigClient(std::string host, std::uint16_t port, std::string name = "FLRig")
        : host_(std::move(host)), port_(port), name_(std::move(name)) {}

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

private:
    std::string host_;  // as configured, not trimmed
    std::uint16_t port_;
    std::string name_;
};

// The back end for `cat_connect`: proves flrig answers, and names the
// back end after its transceiver.
std::expected<std::unique_ptr<Rig>, std::string> open_flrig(const std::string& host, std::uint16_t port);

}  // namespace zr
