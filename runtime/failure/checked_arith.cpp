/*
 * Turns a failed arithmetic check into a raised failure: each function passes a fixed message and
 * the caller's location to raise_failure, which reports it and throws, so none of them returns
 * normally.
 */
#include "vesk/checked_arith.hpp"

#include "vesk/failure.hpp"

namespace vesk::runtime::detail {

void raise_add_overflow(std::source_location location) {
  raise_failure("attempt to add with overflow", location);
}

void raise_mul_overflow(std::source_location location) {
  raise_failure("attempt to multiply with overflow", location);
}

void raise_div_by_zero(std::source_location location) {
  raise_failure("attempt to divide by zero", location);
}

void raise_rem_by_zero(std::source_location location) {
  raise_failure("attempt to calculate the remainder with a divisor of zero", location);
}

}  // namespace vesk::runtime::detail
