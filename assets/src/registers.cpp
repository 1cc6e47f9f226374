/*
 * Gives access to each embedded register document as a view built from two external symbols that
 * mark where its bytes begin and end, so nothing is copied or allocated.
 */
#include "zelk/registers.hpp"

#include <cstddef>

extern "C" {
// Only the addresses count: end lies one past the last byte, and end minus begin is the length.
extern const char zelk_register_elements_begin[], zelk_register_elements_end[];
extern const char zelk_register_groups_begin[], zelk_register_groups_end[];
extern const char zelk_register_types_begin[], zelk_register_types_end[];
extern const char zelk_register_labels_begin[], zelk_register_labels_end[];
}

namespace zelk::registers {

namespace {
std::string_view span_of(const char* begin, const char* end) { return {begin, static_cast<std::size_t>(end - begin)}; }
}  // namespace

std::string_view elements() { return span_of(zelk_register_elements_begin, zelk_register_elements_end); }
std::string_view groups() { return span_of(zelk_register_groups_begin, zelk_register_groups_end); }
std::string_view types() { return span_of(zelk_register_types_begin, zelk_register_types_end); }
std::string_view labels() { return span_of(zelk_register_labels_begin, zelk_register_labels_end); }

}  // namespace zelk::registers
