// Floats as the machine-readable reports write them: shortest round-trip digits, never an exponent.
#pragma once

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

}  // namespace vesk::runner
