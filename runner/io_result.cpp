/*
 * Turns an errno value into an IoError's text.
 */
#include "runner/io_result.hpp"

#include <cstring>
#include <string>

namespace vesk::runner {

IoError IoError::from_errno(int error_number) {
  // Copied at once, since a later strerror call may overwrite its buffer.
  return IoError{std::string(std::strerror(error_number)) + " (os error " +
                 std::to_string(error_number) + ")"};
}

}  // namespace vesk::runner
