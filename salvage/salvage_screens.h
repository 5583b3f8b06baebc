// CARDAID's screens: fixed tables of console screen texts, written in their
// colours as they are, on any monitor.
#pragma once

#include <cstdint>
#include <string_view>

namespace salvage {

inline constexpr int kNameRow = 6;
inline constexpr int kNameCol = 36;
inline constexpr int kCountRow = 10;
inline constexpr int kCountCol = 44;

// All cells blank in 7 on 0, cursor home.
void clear_screen();
// Writes a text into the cells from (row, col) on with one attribute.
void write_text(int row, int col, std::uint8_t attribute, std::string_view text);

void show_start_screen();
void show_name_screen();
void show_open_error();
void show_progress();
// The running count in the colours its cells already have.
void show_count(std::uint64_t count);
// write_failed or read_failed replaces "CARDAID complete!" with the failure.
void show_closing_screen(std::uint64_t count, bool write_failed, bool read_failed = false);

}  // namespace salvage
