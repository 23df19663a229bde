// Elecraft CAT: Kenwood's words, with data modes where Kenwood has RTTY.
#include "vx/serialcat/text.h"

namespace vx {

namespace {

std::string elecraft_mode_name(char32_t c) {
    switch (c) {
        case '1': return "LSB";
        case '2': return "USB";
        case '3': return "CW";
        case '4': return "FM";
        case '5': return "AM";
        case '6': return "DATA-U";
        case '7': return "CW-R";
        case '9': return "DATA-L";
        default: return "?";
    }
}

}  // namespace

const TextDialect kElecraftText{
    .freq_digits = 11,
    .mode_word = "MD",
    .sideband_extra = "",
    .data_mode = "MD6;DT0;",
    .ptt_on = "TX;",
    .ptt_off = "RX;",
    .mode_name = elecraft_mode_name,
};

const SerialDialect kElecraft{
    .kind = "elecraft",
    .describe = [](std::uint8_t) { return std::string("Elecraft CAT"); },
    .needs_civ_address = false,
    .stop_bits = 1,
    .poll = [](SerialSession& s) { return text_poll_if(s, kElecraftText); },
    .set_freq = [](SerialSession& s, std::uint64_t hz) { return text_set_freq(s, kElecraftText, hz); },
    .set_mode = [](SerialSession& s, std::string_view mode) { return text_set_mode(s, kElecraftText, mode); },
    .set_data_mode = [](SerialSession& s) { return text_set_data_mode(s, kElecraftText); },
    .set_ptt = [](SerialSession& s, bool on) { return text_set_ptt(s, kElecraftText, on); },
};

}  // namespace vx
