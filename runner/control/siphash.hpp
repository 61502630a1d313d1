// SipHash-1-3 with a zero key: the hash behind the seeded shuffle, fixed so orders stay
// reproducible across builds and machines.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::runner {

/// SipHash-1-3 of `bytes` under the 128-bit key of zeros.
[[nodiscard]] std::uint64_t siphash13(std::string_view bytes) noexcept;

}  // namespace vesk::runner
