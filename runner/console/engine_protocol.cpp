// What the runner does about a test engine's variables: the files, and the JUnit copy.
#include "runner/console/engine_protocol.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runner/cli/engine_variables.hpp"
#include "runner/formatters/report_formats.hpp"
#include "runner/formatters/report_sink.hpp"
#include "runner/formatters/tee_report.hpp"

namespace vesk::runner {
namespace {

std::string file_error(std::string_view variable, const std::string& path, int error_number) {
  return "cannot write " + std::string(variable) + " `" + path +
         "`: " + IoError::from_errno(error_number).description;
}

// Creates the file when it is missing and sets its times to now, as touch does.
std::optional<std::string> touch(std::string_view variable, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return file_error(variable, path, errno);
  const int rc = ::futimens(fd, nullptr);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return file_error(variable, path, error);
  return std::nullopt;
}

}  // namespace

void TestEngine::ended() const {
  // Nothing is left to report a failure to; an engine then sees an early exit, the safe side.
  if (premature_exit_file) static_cast<void>(::unlink(premature_exit_file->c_str()));
}

TestEngineStart start_test_engine(const RunOptions& options) {
  if (options.shard_status_file) {
    if (std::optional<std::string> error =
            touch(shard_status_file_variable, *options.shard_status_file)) {
      return std::move(*error);
    }
  }
  if (options.premature_exit_file) {
    if (std::optional<std::string> error =
            touch(premature_exit_file_variable, *options.premature_exit_file)) {
      return std::move(*error);
    }
  }
  return TestEngine{options.premature_exit_file};
}

std::unique_ptr<ReportFormatter> with_engine_report(const RunOptions& options,
                                                    const ReportSettings& settings,
                                                    std::unique_ptr<ReportFormatter> console) {
  if (!options.xml_output_file) return console;
  const std::string name =
      std::string(xml_output_file_variable) + " `" + *options.xml_output_file + "`";
  IoResult<std::unique_ptr<ReportSink>> file = make_file_sink(*options.xml_output_file);
  if (!file) return std::make_unique<TeeReport>(std::move(console), nullptr, name, file.error());
  return std::make_unique<TeeReport>(
      std::move(console), report_format("junit").make_report(std::move(file.value()), settings),
      name);
}

}  // namespace vesk::runner
