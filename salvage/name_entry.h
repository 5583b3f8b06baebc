// CARDAID's box name entry and the file names derived from it.
#pragma once

#include <string>
#include <string_view>

namespace salvage {

inline constexpr std::size_t kNameLimit = 25;

// The box name's card file: ".crd" appended unless the name holds ".crd" or
// ".CRD" anywhere (exact case).
std::string card_file_name(std::string_view box_name);
// The card file name without its last four characters, then ".ktx".
std::string transfer_file_name(std::string_view card_file);

// True for the characters the name refuses with a beep: the double quote,
// codes up to 32, and " ?*/[]|<>+=;,".
bool refused_character(int key);

// name_entry results.
inline constexpr int kNameGiven = 0;
inline constexpr int kNameEscape = 1;

// Shows the name screen and lets the user type a name up to RETURN (which
// takes the name as it stands, also empty) or ESC.
int name_entry(std::string& name);

}  // namespace salvage
