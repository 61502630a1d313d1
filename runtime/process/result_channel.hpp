// The result channel between a runner and the child it started for one test or one death check:
// a file in memory that the child maps and writes its records into, then closes. No descriptor of
// the child refers to it while the test runs, so nothing the test does to its descriptors (writes
// to numbers it never opened, closefrom, a loop closing every descriptor, files opened after)
// loses a record or forges one; the parent reads the file when the child has ended, or at its
// deadline, and never more than its fixed size.
//
// A record is a tag byte, eight hexadecimal digits of length and the payload. The writer reserves
// its room first and sets the tag last, so a record cut short by the end of the process reads as
// absent; sending one is signal-safe, so the child's crash path sends its last words the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

struct ChildRecord {
  char tag = 0;
  std::string payload;
};

/// What a child sent, as far as it reads as records.
struct ChannelContents {
  std::vector<ChildRecord> records;
  std::string fault;  ///< Why the rest is not read: empty, or what the child did ("sent ...").
};

/// The records in `bytes`, the channel's record area, in order; reading stops at the first one not
/// yet complete (tag 0), and at bytes that are not a record, which `fault` then names.
[[nodiscard]] ChannelContents read_records(std::string_view bytes);

/// The runner's side: the channel of one child.
class ResultChannel {
 public:
  ResultChannel() noexcept;
  ~ResultChannel();
  ResultChannel(const ResultChannel&) = delete;
  ResultChannel& operator=(const ResultChannel&) = delete;

  /// The errno of a channel that could not be made; 0 when it is ready.
  [[nodiscard]] int error() const noexcept { return error_; }
  /// The runner's descriptor of it (close-on-exec), for the child to be given.
  [[nodiscard]] int fd() const noexcept { return fd_; }
  /// The complete records the child has sent so far.
  [[nodiscard]] ChannelContents read() const;

 private:
  int fd_ = -1;
  int error_ = 0;
};

/// The child's side: maps the channel at `fd` and closes `fd`. False when `fd` is no channel.
bool attach_result_channel(int fd) noexcept;

/// Sends one record on this process's channel; false when there is none or the record does not
/// fit in the room left (the runner then learns that a record was lost). Signal-safe.
bool send_child_record(char tag, std::string_view payload) noexcept;

/// The longest payload one record may have in an empty channel.
[[nodiscard]] std::size_t largest_record_payload() noexcept;

}  // namespace vesk::runtime
