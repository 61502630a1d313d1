// Floats as the reports write them: shortest round-trip digits, never an exponent, or a fixed
// number of decimals. Never by the process's locale, which a test may change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vesk::runner {

/// The shortest digit string that reads back as `value`, in plain positional notation: 2 is "2",
/// 0.0015 is "0.0015", 1e-7 is "0.0000001", 1e21 is "1000000000000000000000".
///
/// NaN and the infinities have no such digits and give nothing. Neither JSON nor a CI server's
/// time parser accepts them, so each caller writes its format's neutral value: the JSON report
/// writes null (every JSON parser accepts it and it claims no measurement), the JUnit report "0".
[[nodiscard]] std::optional<std::string> shortest_decimal(double value);

/// `value` with `decimals` digits after a point, as printf's "%0W.Pf" writes it in the "C"
/// locale: a finite value padded with zeros after its sign to `width` characters, NaN and the
/// infinities ("nan", "inf") with spaces before them.
[[nodiscard]] std::string fixed_decimal(double value, int decimals, std::size_t width = 0);

}  // namespace vesk::runner
