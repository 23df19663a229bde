/*
 * Opens and drives one serial line for CAT. SerialPort::open opens the device without blocking,
 * takes an exclusive flock and drops RTS and DTR. A pseudo-terminal is then set up directly
 * through termios; a real port is opened a second time through libserialport. A null sp_ is what
 * sends every later call down the plain-descriptor path. Each read or write is bounded by
 * kSerialTimeoutMs and waits through vx::net::wait_ready beside the stop flag's waker, and
 * broken() keeps the first hard failure in lost_. When a port is busy, port_in_use_text searches
 * /proc to name the program holding it.
 */
#include "cat/backends/serial_port.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "vx/errors.h"
#include "vx/net.h"

namespace zr {

namespace {

using vx::LineError;
using Clock = std::chrono::steady_clock;

// The message is copied before it is freed; SP_ERR_ARG and any other code fall to the last text.
std::string sp_error_text(sp_return r) {
    switch (r) {
        case SP_ERR_FAIL: {
            char* m = sp_last_error_message();
            std::string s = m ? m : "unknown error";
            sp_free_error_message(m);
            return s;
        }
        case SP_ERR_MEM: return "out of memory";
        case SP_ERR_SUPP: return "not supported by this port";
        default: return "not a serial port the serial-port library knows";
    }
}

LineError os_failure(int err) { return {LineError::Kind::Other, vx::os_error_text(err)}; }

// The speed constant of a standard rate; a pseudo-terminal only records it.
std::optional<speed_t> standard_speed(std::uint32_t baud) {
    // Only these rates get a constant; any other rate leaves the terminal's speed as it was.
    static constexpr std::pair<std::uint32_t, speed_t> kSpeeds[] = {
        {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
    };
    for (auto [rate, code] : kSpeeds)
        if (rate == baud) return code;
    return std::nullopt;
}

// Raw 8-bit bytes with the given stop bits and no flow control. A read of an
// empty port fails at once (the waiting is done by poll); with VMIN 0 it
// would return no byte, which reads as a port that closed.
std::expected<void, std::string> configure_terminal(int fd, std::uint32_t baud, int stop_bits) {
    termios t{};
    if (::tcgetattr(fd, &t) < 0) return std::unexpected(vx::os_error_text(errno));
    ::cfmakeraw(&t);
    // CLOCAL makes the port ignore the modem-control lines, so no carrier is needed. CREAD turns
    // the receiver on. HUPCL is cleared so that closing the port does not drop the lines.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | HUPCL);
    // Any value other than 2 gives one stop bit.
    if (stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // A rate outside the table, such as 250000, is not an error: the speed fields stay as
    // tcgetattr read them.
    if (auto speed = standard_speed(baud)) {
        ::cfsetispeed(&t, *speed);
        ::cfsetospeed(&t, *speed);
    }
    if (::tcsetattr(fd, TCSANOW, &t) < 0) return std::unexpected(vx::os_error_text(errno));
    return {};
}

std::expected<void, std::string> configure_port(sp_port* sp, std::uint32_t baud, int stop_bits) {
    sp_port_config* c = nullptr;
    // The config is freed on every path after this; the result of sp_set_config is checked only
    // after that.
    if (auto r = sp_new_config(&c); r != SP_OK) return std::unexpected(sp_error_text(r));
    sp_set_config_baudrate(c, static_cast<int>(baud));
    sp_set_config_bits(c, 8);
    sp_set_config_parity(c, SP_PARITY_NONE);
    sp_set_config_stopbits(c, stop_bits);
    sp_set_config_xon_xoff(c, SP_XONXOFF_DISABLED);
    sp_set_config_cts(c, SP_CTS_IGNORE);
    sp_set_config_dsr(c, SP_DSR_IGNORE);
    // Released, as the open left them: a keyed line would transmit.
    sp_set_config_rts(c, SP_RTS_OFF);
    sp_set_config_dtr(c, SP_DTR_OFF);
    auto r = sp_set_config(sp, c);
    sp_free_config(c);
    if (r != SP_OK) return std::unexpected(sp_error_text(r));
    return {};
}

// The process holding an advisory lock on the file `st` describes.
std::optional<pid_t> lock_holder(const struct stat& st) {
    // A holder line reads id, type, ADVISORY, access, pid, major:minor:inode, range. For example,
    // "1: FLOCK ADVISORY WRITE 1234 00:05:678 0 EOF" yields pid 1234 with major 0, minor 5 and
    // inode 678, where the device numbers are read as hex.
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, type, advisory, access, pid, where;
        fields >> id >> type;
        // On a waiter line the later fields are shifted, so the line is skipped before they are
        // read.
        if (type == "->") continue;  // a waiter, not a holder
        fields >> advisory >> access >> pid >> where;
        unsigned maj = 0, min = 0;
        unsigned long ino = 0;
        // Lines whose sixth field does not parse are skipped. A /proc/locks that cannot be opened
        // gives no lines, and so nullopt.
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &maj, &min, &ino) != 3) continue;
        if (maj != major(st.st_dev) || min != minor(st.st_dev) || ino != st.st_ino) continue;
        long p = 0;
        auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), p);
        if (ec == std::errc() && p > 0) return static_cast<pid_t>(p);
    }
    return std::nullopt;
}

// Another process that has the device `rdev` open.
std::optional<pid_t> open_holder(dev_t rdev) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const pid_t self = ::getpid();
    // Each numeric /proc entry is a process, and each link under its fd directory is stat'ed. A
    // process whose fd directory cannot be read only ends that inner loop; an error on /proc
    // itself ends the whole search.
    for (fs::directory_iterator procs("/proc", ec), end; !ec && procs != end; procs.increment(ec)) {
        const std::string pid_text = procs->path().filename().string();
        pid_t pid = 0;
        auto [p, perr] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
        // The end check rejects entries that are not wholly digits, such as self. Skipping our own
        // pid keeps the port we just opened from naming us.
        if (perr != std::errc() || p != pid_text.data() + pid_text.size() || pid == self) continue;
        std::error_code fd_ec;
        for (fs::directory_iterator fds(procs->path() / "fd", fd_ec), fd_end; !fd_ec && fds != fd_end;
             fds.increment(fd_ec)) {
            struct stat st{};
            // stat follows the link to the device node, so any node with the same device number
            // matches.
            if (::stat(fds->path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) return pid;
        }
    }
    return std::nullopt;
}

}  // namespace

// A lock holder is looked for first, then any process with the device open; if the name cannot be
// stat'ed, neither search runs.
std::string port_in_use_text(const std::string& name) {
    struct stat st{};
    std::optional<pid_t> holder;
    if (::stat(name.c_str(), &st) == 0) {
        holder = lock_holder(st);
        if (!holder) holder = open_holder(st.st_rdev);
    }
    if (!holder) return "the port is in use by another program";
    std::string program;
    std::ifstream comm("/proc/" + std::to_string(*holder) + "/comm");
    // comm holds the holder's short command name; if the process has already gone, it reads empty
    // and the generic text is used.
    std::getline(comm, program);
    if (program.empty()) program = "another program";
    return "the port is in use by " + program + " (process " + std::to_string(*holder) + ")";
}

std::expected<std::unique_ptr<SerialPort>, std::string> SerialPort::open(const std::string& name,
                                                                         std::uint32_t baud, int stop_bits,
                                                                         std::shared_ptr<StopFlag> stop) {
    // From here on every early return destroys port, and its destructor closes lock_fd_ and, if
    // set, the libserialport handle.
    std::unique_ptr<SerialPort> port(new SerialPort);
    port->stop_ = std::move(stop);
    // Without O_NONBLOCK the open would wait for a carrier on some ports.
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // Another program opened it exclusively.
        if (err == EBUSY) return std::unexpected(port_in_use_text(name));
        return std::unexpected(vx::os_error_text(err));
    }
    // Stored at once so that each failing return below still closes the descriptor.
    port->lock_fd_ = fd;
    if (!::isatty(fd)) return std::unexpected(std::string("not a serial port"));
    // The lock is non-blocking, so a second holder fails at once with EWOULDBLOCK instead of
    // waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        int err = errno;
        port.reset();  // so that the search for the holder does not find us
        if (err == EWOULDBLOCK) return std::unexpected(port_in_use_text(name));
        return std::unexpected(vx::os_error_text(err));
    }

    // The open raised RTS and DTR, which may key a transmitter wired to
    // them: release both before anything else happens on the port. A
    // terminal without these lines is a pseudo-terminal (another program's
    // end of a virtual null-modem cable), which libserialport cannot open.
    int lines = TIOCM_DTR | TIOCM_RTS;
    // Only ENOTTY or EINVAL from TIOCMBIC marks a pseudo-terminal; any other failure takes the
    // libserialport path.
    const bool pseudo = ::ioctl(fd, TIOCMBIC, &lines) < 0 && (errno == ENOTTY || errno == EINVAL);

    if (pseudo) {
        (void)::ioctl(fd, TIOCEXCL);
        if (auto c = configure_terminal(fd, baud, stop_bits); !c) return std::unexpected(c.error());
        // sp_ stays null, so reads, writes and flushes all use lock_fd_ from now on.
        return port;
    }

    if (auto r = sp_get_port_by_name(name.c_str(), &port->sp_); r != SP_OK) {
        // Nulled so the destructor does not free or close a port that was never obtained.
        port->sp_ = nullptr;
        return std::unexpected(sp_error_text(r));
    }
    if (auto r = sp_open(port->sp_, SP_MODE_READ_WRITE); r != SP_OK) {
        std::string why = sp_error_text(r);
        // Freed here and nulled so that the destructor does not call sp_close on a port that never
        // opened.
        sp_free_port(port->sp_);
        port->sp_ = nullptr;
        return std::unexpected(why);
    }
    // Later opens by other programs fail (except for the superuser's, which
    // the advisory lock still stops when they ask for it).
    int sp_fd = -1;
    // lock_fd_ stays open beside libserialport's own handle, so the flock is held for the port's
    // whole life.
    if (sp_get_port_handle(port->sp_, &sp_fd) == SP_OK) (void)::ioctl(sp_fd, TIOCEXCL);
    // If configuring fails, the destructor still releases RTS and DTR and closes both handles.
    if (auto c = configure_port(port->sp_, baud, stop_bits); !c) return std::unexpected(c.error());
    return port;
}

SerialPort::~SerialPort() {
    if (sp_) {
        // libserialport turns off the hang-up on close, so a line keyed for
        // PTT would stay keyed after the port is closed.
        sp_set_rts(sp_, SP_RTS_OFF);
        sp_set_dtr(sp_, SP_DTR_OFF);
        sp_close(sp_);
        sp_free_port(sp_);
    }
    // Closing the first descriptor last also releases the flock.
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::unexpected<LineError> SerialPort::broken(LineError e) {
    // Only the first failure is kept. Closed has no text of its own, so it is given a fixed one.
    if (!lost_) lost_ = e.kind == LineError::Kind::Closed ? std::string("the port was closed") : e.text;
    return std::unexpected(std::move(e));
}

std::optional<LineError> SerialPort::wait(int fd, short events, Clock::time_point until) {
    // time_left turns the one absolute deadline into what remains, so repeated waits within one
    // read or write share a single budget. Without a stop flag there is no waker.
    switch (vx::net::wait_ready(fd, events, vx::net::time_left(until), stop_ ? stop_->waker() : nullptr)) {
        case vx::net::Readiness::Ready: return std::nullopt;
        case vx::net::Readiness::TimedOut: return LineError{LineError::Kind::TimedOut, {}};
        case vx::net::Readiness::Woken: return LineError{LineError::Kind::Stopped, {}};
        // Failed leaves the switch so that errno is recorded as a lost link.
        case vx::net::Readiness::Failed: break;
    }
    // Timeouts and stops return without touching lost_, so the port stays usable; only a failed
    // wait marks it lost.
    return broken(os_failure(errno)).error();
}

std::expected<void, LineError> SerialPort::discard_input() {
    if (sp_) {
        if (auto r = sp_flush(sp_, SP_BUF_INPUT); r != SP_OK) return broken(LineError{LineError::Kind::Other, sp_error_text(r)});
        return {};
    }
    if (::tcflush(lock_fd_, TCIFLUSH) < 0) return broken(os_failure(errno));
    return {};
}

std::expected<void, LineError> SerialPort::write_all(std::span<const std::uint8_t> bytes) {
    if (sp_) {
        auto n = sp_blocking_write(sp_, bytes.data(), bytes.size(), kSerialTimeoutMs);
        if (n < 0) return broken(LineError{LineError::Kind::Other, sp_error_text(n)});
        // A short write means the time ran out. It is reported as a time-out and not recorded in
        // lost_.
        if (static_cast<std::size_t>(n) < bytes.size()) return std::unexpected(LineError{LineError::Kind::TimedOut, {}});
        // The drain returns only once the bytes have been sent out, not merely queued.
        if (auto r = sp_drain(sp_); r != SP_OK) return broken(LineError{LineError::Kind::Other, sp_error_text(r)});
        return {};
    }
    // One deadline covers the whole buffer. A write accepted in several pieces must finish within
    // kSerialTimeoutMs in total.
    const auto until = Clock::now() + std::chrono::milliseconds(kSerialTimeoutMs);
    while (!bytes.empty()) {
        ssize_t n = ::write(lock_fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN, and a write that returns 0, fall through to wait until the port can take more.
        if (n < 0 && errno != EAGAIN) return broken(os_failure(errno));
        if (auto e = wait(lock_fd_, POLLOUT, until)) return std::unexpected(std::move(*e));
    }
    if (::tcdrain(lock_fd_) < 0) return broken(os_failure(errno));
    return {};
}

std::expected<std::uint8_t, LineError> SerialPort::read_byte() {
    std::uint8_t b = 0;
    // Each byte gets its own full kSerialTimeoutMs, so a reply of n bytes may take up to n times
    // that.
    const auto until = Clock::now() + std::chrono::milliseconds(kSerialTimeoutMs);
    if (sp_) {
        // As a blocking read of libserialport, but waiting on the port's
        // handle beside the stop flag.
        int fd = -1;
        if (auto r = sp_get_port_handle(sp_, &fd); r != SP_OK) return broken(LineError{LineError::Kind::Other, sp_error_text(r)});
        for (;;) {
            // The non-blocking read returns 0 when nothing has arrived, and the loop then waits on
            // the handle until data comes, the deadline passes or the stop flag is set.
            auto n = sp_nonblocking_read(sp_, &b, 1);
            if (n < 0) return broken(LineError{LineError::Kind::Other, sp_error_text(n)});
            if (n == 1) return b;
            if (auto e = wait(fd, POLLIN, until)) return std::unexpected(std::move(*e));
        }
    }
    for (;;) {
        ssize_t n = ::read(lock_fd_, &b, 1);
        if (n == 1) return b;
        // End of file, such as the other end of a pseudo-terminal closing, is recorded as Closed.
        if (n == 0) return broken(LineError{LineError::Kind::Closed, {}});
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return broken(os_failure(errno));
        if (auto e = wait(lock_fd_, POLLIN, until)) return std::unexpected(std::move(*e));
    }
}

std::expected<void, std::string> SerialPort::set_rts(bool on) {
    // The pseudo-terminal path has no modem lines, so keying by RTS is refused there.
    if (!sp_) return std::unexpected(std::string("this port has no RTS line (a pseudo-terminal)"));
    if (auto r = sp_set_rts(sp_, on ? SP_RTS_ON : SP_RTS_OFF); r != SP_OK) return std::unexpected(sp_error_text(r));
    return {};
}

std::expected<void, std::string> SerialPort::set_dtr(bool on) {
    // As with RTS, DTR keying is refused on the pseudo-terminal path.
    if (!sp_) return std::unexpected(std::string("this port has no DTR line (a pseudo-terminal)"));
    if (auto r = sp_set_dtr(sp_, on ? SP_DTR_ON : SP_DTR_OFF); r != SP_OK) return std::unexpected(sp_error_text(r));
    return {};
}

void SerialPort::pause(std::chrono::milliseconds d) {
    // With a stop flag, setting the flag ends the pause early; its result is ignored.
    if (stop_) (void)stop_->sleep_for(d);
    else std::this_thread::sleep_for(d);
}

// Manufacturer "A" with product "B" gives "A B", a product alone gives "B", and neither gives an
// empty text.
std::string serial_port_desc(PortKind kind, const char* manufacturer, const char* product) {
    switch (kind) {
        case PortKind::Usb: {
            std::string out = manufacturer ? manufacturer : "";
            if (product) {
                if (manufacturer) out += ' ';
                out += product;
            }
            return out;
        }
        case PortKind::Bluetooth: return "Bluetooth";
        case PortKind::Other: return {};
    }
    // Reached only for a value outside the enum.
    return {};
}

std::vector<SerialPortInfo> list_serial_ports() {
    std::vector<SerialPortInfo> out;
    sp_port** ports = nullptr;
    // A failure to list the ports gives an empty list, not an error.
    if (sp_list_ports(&ports) != SP_OK || !ports) return out;
    for (sp_port** p = ports; *p; ++p) {
        const char* name = sp_get_port_name(*p);
        if (!name) continue;
        PortKind kind = PortKind::Other;
        switch (sp_get_port_transport(*p)) {
            case SP_TRANSPORT_USB: kind = PortKind::Usb; break;
            case SP_TRANSPORT_BLUETOOTH: kind = PortKind::Bluetooth; break;
            default: break;
        }
        // The USB strings are fetched only for USB ports; other kinds pass null.
        const bool usb = kind == PortKind::Usb;
        out.push_back({name, serial_port_desc(kind, usb ? sp_get_port_usb_manufacturer(*p) : nullptr,
                                              usb ? sp_get_port_usb_product(*p) : nullptr)});
    }
    // Every name has already been copied into a std::string before the list is freed.
    sp_free_port_list(ports);
    return out;
}

}  // namespace zr
