// What the runner does about a test engine's variables: the files, and the JUnit copy.
#include "runner/console/engine_protocol.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "runner/cli/engine_variables.hpp"
#include "runner/formatters/report_formats.hpp"
#include "runner/formatters/report_sink.hpp"
#include "runner/formatters/tee_report.hpp"

namespace vesk::runner {
namespace {

std::string file_error(std::string_view variable, const std::string& path,
                       std::string_view description) {
  return "cannot write " + std::string(variable) + " `" + path + "`: " + std::string(description);
}

std::string file_error(std::string_view variable, const std::string& path, int error_number) {
  return file_error(variable, path, IoError::from_errno(error_number).description);
}

std::string not_regular(std::string_view variable, const std::string& path) {
  return file_error(variable, path, "not a regular file (a marker is only ever a regular file)");
}

/// The marker at `path`, as touch makes it: created when missing, its times set to now. Only a
/// regular file is ever created or touched, and nothing blocks: a FIFO or a device is refused
/// before it is opened, and O_NONBLOCK covers one put there in between.
std::variant<FileIdentity, std::string> touch(std::string_view variable, const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
    return not_regular(variable, path);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return file_error(variable, path, errno);
  struct stat opened {};
  std::optional<std::string> error;
  if (::fstat(fd, &opened) != 0) {
    error = file_error(variable, path, errno);
  } else if (!S_ISREG(opened.st_mode)) {
    error = not_regular(variable, path);
  } else if (::futimens(fd, nullptr) != 0) {
    error = file_error(variable, path, errno);
  }
  ::close(fd);
  if (error) return std::move(*error);
  return FileIdentity{opened.st_dev, opened.st_ino};
}

}  // namespace

void TestEngine::ended() const {
  // Nothing is left to report a failure to; an engine then sees an early exit, the safe side.
  // Only the regular file touched at the start goes, never whatever else has the name now.
  if (!premature_exit_file || !premature_exit_identity) return;
  struct stat now {};
  if (::lstat(premature_exit_file->c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
      FileIdentity{now.st_dev, now.st_ino} != *premature_exit_identity) {
    return;
  }
  static_cast<void>(::unlink(premature_exit_file->c_str()));
}

TestEngineStart start_test_engine(const RunOptions& options) {
  if (options.shard_status_file) {
    auto touched = touch(shard_status_file_variable, *options.shard_status_file);
    if (auto* error = std::get_if<std::string>(&touched)) return std::move(*error);
  }
  TestEngine engine{options.premature_exit_file, std::nullopt};
  if (options.premature_exit_file) {
    auto touched = touch(premature_exit_file_variable, *options.premature_exit_file);
    if (auto* error = std::get_if<std::string>(&touched)) return std::move(*error);
    engine.premature_exit_identity = std::get<FileIdentity>(touched);
  }
  return engine;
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
