#include "vesk/skip.hpp"

namespace vesk {

void skip(std::string_view reason) {
  throw detail::Skip(std::string(reason));
}

}  // namespace vesk
