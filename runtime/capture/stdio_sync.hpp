// The C++ standard streams' tie to C stdio while they are routed. A test's
// std::ios::sync_with_stdio(false) would have libstdc++ give them buffers of its own on the
// descriptors of stdout and stderr, which the routed streams do not have: their output would be
// lost, and the routed stream buffers never used again. While routed, the streams are already
// apart from C stdio's buffers (neither keeps one), so the call changes nothing and answers
// false.
#pragma once

namespace vesk::runtime::detail {

/// Called as routing begins: from now on sync_with_stdio changes nothing.
void untie_from_stdio() noexcept;
/// Called as routing ends: sync_with_stdio works as before.
void retie_to_stdio() noexcept;

}  // namespace vesk::runtime::detail
