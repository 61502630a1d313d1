// Directories of the calling test: one for scratch files, one for files to keep.
//
//     VESK_TEST(writes_a_report) {
//       std::ofstream(vesk::test_temp_dir() / "scratch.bin") << data;      // removed on success
//       std::ofstream(vesk::test_output_dir() / "report.txt") << summary;  // kept
//     }
#pragma once

#include <filesystem>
#include <source_location>

namespace vesk {

/// A directory of the calling test's own, created on the first call: under TEST_TMPDIR when the
/// test engine sets it, else under the system's temporary directory. Removed when the test
/// passes; kept when it fails, and the test's report names it. The same directory from every
/// thread of the test; never another test's. A directory that cannot be created fails the test
/// at `where`; so does a call outside a test, and one after the test ended (from a thread it
/// left running).
[[nodiscard]] std::filesystem::path test_temp_dir(
    std::source_location where = std::source_location::current());

/// TEST_UNDECLARED_OUTPUTS_DIR when the test engine sets it (the engine keeps what is there), else
/// a directory of the calling test's own beside its temporary one, created on the first call and
/// kept whatever the outcome. Fails the test as test_temp_dir does.
[[nodiscard]] std::filesystem::path test_output_dir(
    std::source_location where = std::source_location::current());

}  // namespace vesk
