// Kenwood CAT: the state in one IF reply; the LSB and USB words also leave
// the data sub-mode, which a later USB would keep otherwise.
#include "vx/serialcat/text.h"

namespace vx {

namespace {

std::string kenwood_mode_name(char32_t c) {
    switch (c) {
        case '1': return "LSB";
        case '2': return "USB";
        case '3': return "CW";
        case '4': return "FM";
        case '5': return "AM";
        case '6': return "RTTY";
        case '7': return "CW-R";
        case '9': return "RTTY-R";
        default: return "?";
    }
}

}  // namespace

const TextDialect kKenwoodText{
    .freq_digits = 11,
    .mode_word = "MD",
    .sideband_extra = "DA0;",
    .data_mode = "MD2;DA1;",
    .ptt_on = "TX;",
    .ptt_off = "RX;",
    .mode_name = kenwood_mode_name,
};

const SerialDialect kKenwood{
    .kind = "kenwood",
    .describe = [](std::uint8_t) { return std::string("Kenwood CAT"); },
    .needs_civ_address = false,
    .stop_bits = 1,
    .poll = [](SerialSession& s) { return text_poll_if(s, kKenwoodText); },
    .set_freq = [](SerialSession& s, std::uint64_t hz) { return text_set_freq(s, kKenwoodText, hz); },
    .set_mode = [](SerialSession& s, std::string_view mode) { return text_set_mode(s, kKenwoodText, mode); },
    .set_data_mode = [](SerialSession& s) { return text_set_data_mode(s, kKenwoodText); },
    .set_ptt = [](SerialSession& s, bool on) { return text_set_ptt(s, kKenwoodText, on); },
};

}  // namespace vx
