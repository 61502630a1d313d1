// The option parser's tests, written for Catch2 (v2's names): sections named by literals and by a
// table's rows, nested sections, fatal and non-fatal checks, exceptions by type, tolerances,
// tags, a fixture. tests/port/catch2_sample.py ports this file with tools/port/catch2_to_vesk.py
// and runs both builds.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>

#include <string>
#include <vector>

#include "options.hpp"

namespace {

options::Parser make_parser() {
  options::Parser parser;
  parser.flag("verbose", 'v').flag("quiet", 'q').option("level", "1", 'l');
  parser.option("ratio", "0.5").option("name", "anonymous", 'n');
  return parser;
}

}  // namespace

// Catch runs the body again for each innermost section, so each gets a fresh parser.
TEST_CASE("flags are counted", "[flags]") {
  const options::Parser parser = make_parser();

  SECTION("an absent flag counts zero") {
    const options::Result result = parser.parse({});
    CHECK(result.count("verbose") == 0);
    CHECK(result.positional().empty());
  }
  SECTION("a long flag counts once") {
    const options::Result result = parser.parse({"--verbose"});
    CHECK(result.count("verbose") == 1);
    CHECK(result.count("quiet") == 0);
  }
  SECTION("short flags") {
    SECTION("given apart") {
      const options::Result result = parser.parse({"-v", "-v", "-q"});
      CHECK(result.count("verbose") == 2);
      CHECK(result.count("quiet") == 1);
    }
    SECTION("bundled") {
      const options::Result result = parser.parse({"-vqv"});
      // A wrong count here ends the run of this section, while a failed CHECK lets it go on.
      REQUIRE(result.count("verbose") == 2);
      CHECK(result.count("quiet") == 1);
    }
  }
}

TEST_CASE("options take their values", "[options]") {
  struct Row {
    std::string label;
    std::vector<std::string> arguments;
    std::string level;
  };
  // The labels must differ, because Catch tells sections in a loop apart by name. In the last row
  // "2" is stored first and then overwritten by "7".
  const std::vector<Row> rows = {
      {"the fallback", {}, "1"},
      {"a separate value", {"--level", "3"}, "3"},
      {"an inline value", {"--level=4"}, "4"},
      {"a short name", {"-l", "5"}, "5"},
      {"the last one given", {"--level", "2", "--level=7"}, "7"},
  };
  const options::Parser parser = make_parser();
  for (const Row& row : rows) {
    // Each run of the test case enters the section of one row and passes over the others.
    SECTION(row.label) {
      INFO("arguments: " << row.arguments.size());
      const options::Result result = parser.parse(row.arguments);
      CHECK(result.text("level") == row.level);
      CHECK(result.integer("level") == std::stol(row.level));
    }
  }
}

TEST_CASE("numbers are read within a tolerance", "[options][numbers]") {
  const options::Parser parser = make_parser();
  SECTION("the fallback") {
    CHECK(parser.parse({}).number("ratio") == Approx(0.5));
  }
  SECTION("a sum of tenths") {
    const double ratio = parser.parse({"--ratio=0.3"}).number("ratio");
    // In doubles 0.1 + 0.2 is 0.30000000000000004, so a plain == with 0.3 would fail.
    CHECK(ratio == Approx(0.1 + 0.2));
    // The epsilon is relative: 0.05 of 0.31 allows about 0.0155, and the difference is 0.01.
    CHECK(ratio == Approx(0.31).epsilon(0.05));
    // The margin is absolute: the difference of 0.0001 is within 0.001.
    CHECK(ratio == Approx(0.3001).margin(0.001));
  }
}

TEST_CASE("bad command lines are refused", "[errors]") {
  const options::Parser parser = make_parser();
  SECTION("an unknown long option") {
    REQUIRE_THROWS_AS(parser.parse({"--colour"}), options::unknown_option);
  }
  SECTION("an unknown short flag in a bundle") {
    // The "v" is known and gets counted, but the throw at "x" discards the whole result.
    REQUIRE_THROWS_AS(parser.parse({"-vx"}), options::unknown_option);
  }
  SECTION("an option without its value") {
    // Nothing follows the option, so there is no argument to take as its value.
    REQUIRE_THROWS_AS(parser.parse({"--level"}), options::missing_value);
  }
  SECTION("a value that is no number") {
    // Parsing accepts this, since values are kept as text. Only the numeric getters throw, and the
    // text itself can still be read.
    const options::Result result = parser.parse({"--level=three"});
    CHECK_THROWS_AS(result.integer("level"), options::bad_value);
    CHECK_THROWS(result.number("level"));
    CHECK_NOTHROW(result.text("level"));
  }
}

TEST_CASE("a bundle with an unknown flag is no flag", "[errors][!shouldfail]") {
  // Fails on purpose: the bundle throws.
  const options::Result result = make_parser().parse({"-vz"});
  // Not reached, as parse throws at the "z". The uncaught exception is the failure that the
  // [!shouldfail] tag expects.
  CHECK(result.count("verbose") == 1);
}

// Catch builds a new fixture object for each run. From these arguments "build" is positional,
// "--name" takes "vesk", "-v" is counted, and "--" makes "-q" and "tail" positional, which gives
// three.
class CommandLine {
 protected:
  options::Parser parser = make_parser();
  std::vector<std::string> arguments{"build", "--name", "vesk", "-v", "--", "-q", "tail"};
};

TEST_CASE_METHOD(CommandLine, "positional arguments", "[positional]") {
  const options::Result result = parser.parse(arguments);
  SECTION("before the end of the options") {
    // Must be fatal, because front() on an empty vector is undefined.
    REQUIRE_FALSE(result.positional().empty());
    CHECK(result.positional().front() == "build");
  }
  SECTION("after the end of the options") {
    CAPTURE(result.positional().size());
    // Fatal as well, since the next check indexes the vector.
    REQUIRE(result.positional().size() == 3);
    CHECK(result.positional()[1] == "-q");
    // After "--" the "-q" is plain text, so the flag is not counted.
    CHECK(result.count("quiet") == 0);
  }
  SECTION("options between them") {
    CHECK(result.text("name") == "vesk");
    CHECK_FALSE(result.count("verbose") != 1);
  }
}
