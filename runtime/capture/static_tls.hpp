// Thread-locals in the static TLS block, which the fault handler and the routed streams read
// with no call and no allocation.
#pragma once

/// Declares such a thread-local. Use it in a named namespace of the file, never an anonymous
/// one: GNU gold (the linker Bazel picks for the shared objects a test links) gives initial-exec
/// accesses to thread-locals of internal linkage in a shared object the offset of another
/// variable, so two of them share storage. Hidden ones of external linkage it links right, and
/// hidden keeps them out of the library's exported symbols.
#define VESK_STATIC_TLS [[gnu::tls_model("initial-exec"), gnu::visibility("hidden")]] thread_local
