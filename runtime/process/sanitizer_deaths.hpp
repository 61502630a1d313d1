// The sanitizers' death callbacks: the function a sanitizer calls after its report of an error,
// just before it ends the process. Each sanitizer runtime loaded shared keeps its own (GCC links
// the address and the undefined-behaviour sanitizers as two libraries), so the callback is set in
// every loaded object that defines the setter.
#pragma once

namespace vesk::runtime::detail {

/// Whether a sanitizer's runtime is linked into the process (the runtime's build or only the
/// program's). Signal-safe.
[[nodiscard]] bool sanitizer_linked() noexcept;

/// Sets `callback` as the death callback of every sanitizer runtime in the process.
void set_sanitizer_death_callbacks(void (*callback)()) noexcept;

}  // namespace vesk::runtime::detail
