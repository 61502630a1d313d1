// Running every registered test from an executable's own main.
#pragma once

namespace vesk {

/// Runs every registered test, unstable options allowed; returns 0 or 101 instead of exiting.
[[nodiscard]] int run_all(int argc, char** argv);

}  // namespace vesk
