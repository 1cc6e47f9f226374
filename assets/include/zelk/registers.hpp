#pragma once
// The SMPTE register documents (Elements ST 335, Groups ST 395, Types ST 2003, Labels ST 400),
// embedded in the program image at build time from ZELK_SMPTE_REGISTERS_DIR. Plain UTF-8 XML,
// byte for byte as published; each view stays valid for the life of the process.

#include <string_view>

namespace zelk::registers {

std::string_view elements();
std::string_view groups();
std::string_view types();
std::string_view labels();

}  // namespace zelk::registers
