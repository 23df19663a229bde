// The FlexRadio back end: one TCP connection to the radio's SmartSDR
// command interface. A reader thread keeps the picture of the radio that
// the radio's lines paint; status reads that picture, and every setting is
// one numbered command whose reply is awaited.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cat/cat.h"
#include "vx/flex.h"

namespace zr {

inline constexpr std::uint16_t kFlexPort = 4992;

class FlexClient : public Rig {
public:
    // Connects, waits up to 4 s for the radio's handle and subscribes to
    // slice and transmit status. Setting `stop` ends the connect at once,
    // and later the connection: the command waiting for its reply, and
    // every later one, fail at once.
    static std::expected<std::unique_ptr<FlexClient>, std::string> connect(const std::string& host,
                                                                          std::uint16_t port,
                                                                          std::shared_ptr<StopFlag> stop = nullptr);
    ~FlexClient() override;
    FlexClient(const FlexClient&) = delete;
    FlexClient& operator=(const FlexClient&) = delete;

    // The slice followed and tuned, 0 (A) to 7 (H).
    void set_slice(std::uint8_t slice) { slice_ = slice; }

    // Sends one command and waits for its reply: the reply's message, or
    // why there is none or the radio refused.
    std::expected<std::string, std::string> command(const std::string& text, std::chrono::milliseconds timeout);
    // DAX audio for the slice, then for transmitting.
    std::expected<void, std::string> setup_dax();

    std::expected<RigStatus, std::string> status() override;
    std::expected<void, std::string> set_freq(std::uint64_t hz) override;
    std::expected<void, std::string> set_data_mode() override;
    std::expected<void, std::string> set_mode(const std::string& mode) override;
    std::expected<void, std::string> set_ptt(bool on) override;
    std::optional<std::string> link_lost() const override;

private:
    // What the reader thread and the callers share, under one lock.
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        vx::FlexPicture picture;
        bool alive = true;
        bool stopped = false;   // ended by the stop flag, not by the link
        std::string why_ended;  // once not alive
    };

    FlexClient(int fd, std::shared_ptr<StopFlag> stop) : fd_(fd), stop_(std::move(stop)) {}
    std::expected<void, std::string> start_reader();
    static void read_lines(int fd, std::shared_ptr<Shared> shared, std::shared_ptr<StopFlag> stop);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::mutex write_mu_;  // one command written at a time
    int fd_ = -1;          // for writing
    std::shared_ptr<StopFlag> stop_;
    int reader_fd_ = -1;   // the reader thread's handle of the same connection
    std::mutex seq_mu_;
    std::uint32_t seq_ = 0;  // number of the last command sent
    std::uint8_t slice_ = 0;
    std::thread reader_;
};

// The back end for `cat_connect`: connects to `host`, follows `slice`
// (values above 7 as 7) and, when asked, sets up DAX (its failure ignored).
std::expected<std::unique_ptr<Rig>, std::string> open_flex(const std::string& host, std::uint16_t port,
                                                           std::uint8_t slice, bool dax,
                                                           std::shared_ptr<StopFlag> stop = nullptr);

}  // namespace zr
