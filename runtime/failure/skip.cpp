/*
 * Throws a signal that carries its own copy of the reason.
 */
#include "vesk/skip.hpp"
#include "runtime/failure/skip_signal.hpp"

namespace vesk {

void skip(std::string_view reason) {
  throw detail::Skip(std::string(reason));
}

}  // namespace vesk
