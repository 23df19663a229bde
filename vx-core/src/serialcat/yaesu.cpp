// Yaesu CAT (text): the frequency by FA, the mode by MD0 and the transmit
// state by TX, each its own query; the last two are optional, since a radio
// that answers neither still tunes.
#include "vx/serialcat/text.h"

#include "vx/text.h"

namespace vx {

namespace {

std::string yaesu_mode_name(char32_t c) {
    if (auto m = text_digit_mode(c)) return *m;
    switch (c) {
        case '6': return "RTTY-L";
        case '7': return "CW-R";
        case '8': return "DATA-L";
        case '9': return "RTTY-U";
        case 'A': return "DATA-FM";
        case 'B': return "FM-N";
        case 'C': return "DATA-U";
        case 'D': return "AM-N";
        case 'E': return "C4FM";
        default: return "?";
    }
}

std::expected<SerialReading, std::string> yaesu_poll(SerialSession& s) {
    auto fa = text_transact(s, "FA;", "FA");
    if (!fa) return std::unexpected(fa.error());
    auto hz = read_text_freq(std::string_view(*fa).substr(2), *fa);
    if (!hz) return std::unexpected(hz.error());
    SerialReading r;
    r.freq_hz = *hz;
    if (auto md = text_transact(s, "MD0;", "MD0"); md && md->size() > 3) {
        auto step = utf8_step(*md, 3);
        r.mode = yaesu_mode_name(step.ok ? step.cp : U'\uFFFD');
    }
    if (s.tx_query()) {
        auto tx = text_transact(s, "TX;", "TX");
        if (tx) r.tx = tx->size() > 2 && (*tx)[2] != '0';
        else s.drop_tx_query();
    }
    return r;
}

}  // namespace

const TextDialect kYaesuText{
    .freq_digits = 9,
    .mode_word = "MD0",
    .sideband_extra = "",
    .data_mode = "MD0C;",
    .ptt_on = "TX1;",
    .ptt_off = "TX0;",
    .mode_name = yaesu_mode_name,
};

const SerialDialect kYaesu =
    text_serial_dialect("yaesu", [](std::uint8_t) { return std::string("Yaesu CAT"); }, kYaesuText, yaesu_poll);

}  // namespace vx
