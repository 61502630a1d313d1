// A small command-line option parser, the code under test of the Catch2-shaped suite in
// options_test.cpp: `--name value`, `--name=value`, `-n value`, bundled short flags (`-abc`),
// `--` ending the options, and the positional arguments.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace options {

struct unknown_option : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct missing_value : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct bad_value : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Result {
 public:
  [[nodiscard]] int count(const std::string& name) const;
  [[nodiscard]] const std::string& text(const std::string& name) const;
  [[nodiscard]] long integer(const std::string& name) const;
  [[nodiscard]] double number(const std::string& name) const;
  [[nodiscard]] const std::vector<std::string>& positional() const { return positional_; }

 private:
  friend class Parser;
  std::map<std::string, int> counts_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> positional_;
};

class Parser {
 public:
  // A flag takes no value; an option takes one, and has `fallback` when not given.
  Parser& flag(const std::string& name, char short_name = 0);
  Parser& option(const std::string& name, const std::string& fallback, char short_name = 0);
  [[nodiscard]] Result parse(const std::vector<std::string>& arguments) const;

 private:
  struct Declared {
    bool takes_value;
    std::string fallback;
  };
  [[nodiscard]] const std::string& long_name(char short_name) const;
  std::map<std::string, Declared> declared_;
  std::map<char, std::string> short_names_;
};

}  // namespace options
