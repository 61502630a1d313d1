/*
 * Turns a list of arguments into counts, values and positional arguments, following the flags and
 * options declared beforehand. Parsing starts from the fallbacks and lets the arguments overwrite
 * them from left to right, so the last value given wins. Values stay text until a typed getter
 * converts them, so a malformed number throws when it is read, not when it is parsed. Parsing
 * leaves the parser unchanged, so one parser can serve many argument lists.
 */
#include "options.hpp"

#include <cstddef>
#include <cstdlib>

namespace options {

int Result::count(const std::string& name) const {
  const auto found = counts_.find(name);
  return found == counts_.end() ? 0 : found->second;
}

// Only options have an entry here, so asking for the text of a declared flag throws too. The
// reference points into this Result and must not outlive it.
const std::string& Result::text(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) throw unknown_option(name);
  return found->second;
}

// The whole text must be a number: for "12x" the end pointer stops at the x, and this throws.
// Empty text needs its own check, since there the end pointer already stands on the terminator.
long Result::integer(const std::string& name) const {
  const std::string& value = text(name);
  char* end = nullptr;
  const long parsed = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0') throw bad_value(name + ": " + value);
  return parsed;
}

double Result::number(const std::string& name) const {
  const std::string& value = text(name);
  char* end = nullptr;
  const double parsed = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0') throw bad_value(name + ": " + value);
  return parsed;
}

Parser& Parser::flag(const std::string& name, char short_name) {
  declared_[name] = {false, ""};
  if (short_name != 0) short_names_[short_name] = name;
  return *this;
}

Parser& Parser::option(const std::string& name, const std::string& fallback, char short_name) {
  declared_[name] = {true, fallback};
  if (short_name != 0) short_names_[short_name] = name;
  return *this;
}

const std::string& Parser::long_name(char short_name) const {
  const auto found = short_names_.find(short_name);
  if (found == short_names_.end()) throw unknown_option(std::string("-") + short_name);
  return found->second;
}

Result Parser::parse(const std::vector<std::string>& arguments) const {
  Result result;
  for (const auto& [name, declared] : declared_) {
    if (declared.takes_value) result.values_[name] = declared.fallback;
  }
  // Takes `i` by reference, so using up the next argument makes the main loop skip it. That
  // argument is taken even if it starts with a dash: `--level -3` gives "-3".
  const auto take = [&](const std::string& name, std::size_t& i, const std::string* inline_value) {
    const auto declared = declared_.find(name);
    if (declared == declared_.end()) throw unknown_option("--" + name);
    ++result.counts_[name];
    if (!declared->second.takes_value) return;
    if (inline_value != nullptr) {
      result.values_[name] = *inline_value;
    } else if (i + 1 < arguments.size()) {
      result.values_[name] = arguments[++i];
    } else {
      throw missing_value("--" + name);
    }
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      result.positional_.insert(result.positional_.end(), arguments.begin() + i + 1,
                                arguments.end());
      break;
    }
    if (argument.rfind("--", 0) == 0) {
      const std::size_t equals = argument.find('=');
      if (equals == std::string::npos) {
        take(argument.substr(2), i, nullptr);
      } else {
        // Splits at the first "=": in "--level=4" it is at 7, so the name is the 5 characters from
        // 2 on. Later "=" signs belong to the value.
        const std::string value = argument.substr(equals + 1);
        take(argument.substr(2, equals - 2), i, &value);
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      // `argument` stays bound to the bundle even when an option in it moves `i` on to take its
      // value.
      for (std::size_t k = 1; k < argument.size(); ++k) take(long_name(argument[k]), i, nullptr);
    } else {
      result.positional_.push_back(argument);
    }
  }
  return result;
}

}  // namespace options
