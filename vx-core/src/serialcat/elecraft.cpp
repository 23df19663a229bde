// Elecraft CAT: Kenwood's words, with data modes where Kenwood has RTTY.
#include "vx/serialcat/text.h"

namespace vx {

const TextDialect kElecraftText{
    .freq_digits = 11,
    .mode_word = "MD",
    .sideband_extra = "",
    .data_mode = "MD6;DT0;",
    .ptt_on = "TX;",
    .ptt_off = "RX;",
    .mode_name = [](char32_t c) { return if_mode_name(c, "DATA-U", "DATA-L"); },
};

const SerialDialect kElecraft = text_serial_dialect(
    "elecraft", [](std::uint8_t) { return std::string("Elecraft CAT"); }, kElecraftText, text_poll_if);

}  // namespace vx
