// Routing of the standard streams by the calling thread's capture buffer.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vesk/test.hpp>
#include <vesk/thread.hpp>

#include "runtime/capture/capture.hpp"
#include "runtime/capture/capture_prefault.hpp"

namespace capture {
namespace {

using namespace vesk;

using vesk::runtime::CaptureBuffer;
using vesk::runtime::CaptureHandle;
using vesk::runtime::StandardStream;

// Sends one descriptor to a temporary file while alive; `take` returns what reached it.
class DescriptorToFile {
 public:
  explicit DescriptorToFile(int fd) : fd_(fd) {
    char path[] = "/tmp/runtime_capture_XXXXXX";
    file_ = mkstemp(path);
    unlink(path);
    saved_ = dup(fd_);
    dup2(file_, fd_);
  }
  ~DescriptorToFile() { restore(); }
  DescriptorToFile(const DescriptorToFile&) = delete;
  DescriptorToFile& operator=(const DescriptorToFile&) = delete;

  std::string take() {
    restore();
    std::string contents(1 << 20, '\0');
    const ssize_t length = pread(file_, contents.data(), contents.size(), 0);
    contents.resize(length > 0 ? static_cast<std::size_t>(length) : 0U);
    return contents;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }

  int fd_;
  int file_;
  int saved_;
};

// The test's own thread starts without a buffer, as a thread the runner did not start, and gets
// the test's buffer and the sharing rule back at the end. The tests that point descriptors 1 and
// 2 elsewhere, write to them, or turn the process-wide sharing rule run in processes of their
// own, where those descriptors are the test's output.
class Capture {
 public:
  Capture() {
    vesk::runtime::install_capture_streams();
    vesk::runtime::install_capture_streams();  // A second call changes nothing.
  }
  ~Capture() {
    vesk::runtime::set_thread_capture(test_buffer_);
    vesk::runtime::set_capture_sharing(sharing_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

 private:
  CaptureHandle test_buffer_ = vesk::runtime::set_thread_capture(nullptr);
  bool sharing_ = vesk::runtime::capture_sharing();
};

void print_to_all_streams(const std::string& tag) {
  std::cout << tag << " out " << 42 << '\n';
  std::cerr << tag << " err\n";
  std::clog << tag << " log" << std::endl;
}

VESK_TEST_F(Capture, streams_of_a_capturing_thread_land_in_its_buffer, vesk::isolated()) {
  const auto buffer = std::make_shared<CaptureBuffer>();
  VESK_EXPECT(vesk::runtime::set_thread_capture(buffer) == nullptr);
  VESK_EXPECT(vesk::runtime::thread_capture() == buffer);
  print_to_all_streams("a");
  vesk::runtime::write_standard(StandardStream::Output, "direct out\n");
  vesk::runtime::write_standard(StandardStream::Error, "direct err\n");
  VESK_EXPECT(vesk::runtime::set_thread_capture(nullptr) == buffer);
  std::cout << "not captured\n" << std::flush;  // Goes to the real descriptor again.
  expect_eq(buffer->contents(), "a out 42\na err\na log\ndirect out\ndirect err\n");
}

VESK_TEST_F(Capture, without_a_buffer_output_reaches_the_descriptors, vesk::isolated()) {
  DescriptorToFile out(1);
  DescriptorToFile err(2);
  print_to_all_streams("b");
  vesk::runtime::write_standard(StandardStream::Output, "direct out\n");
  vesk::runtime::write_standard(StandardStream::Error, "direct err\n");
  // Nothing waits in a buffer: the bytes are there before any flush.
  const std::string err_text = err.take();
  expect_eq(out.take(), "b out 42\ndirect out\n");
  expect_eq(err_text, "b err\nb log\ndirect err\n");
}

VESK_TEST_F(Capture, spawned_threads_share_the_buffer_only_while_the_rule_is_on, vesk::isolated()) {
  const auto buffer = std::make_shared<CaptureBuffer>();
  vesk::runtime::set_thread_capture(buffer);
  DescriptorToFile out(1);
  DescriptorToFile err(2);
  for (const bool sharing : {true, false}) {
    vesk::runtime::set_capture_sharing(sharing);
    expect_eq(vesk::runtime::capture_sharing(), sharing);
    auto spawned = vesk::spawn_thread(
        "child", [sharing] { print_to_all_streams(sharing ? "shared" : "alone"); });
    VESK_CHECK(spawned.thread.has_value());
    VESK_EXPECT(!spawned.thread->join());
  }
  const std::string err_text = err.take();
  expect_eq(buffer->contents(), "shared out 42\nshared err\nshared log\n");
  expect_eq(out.take(), "alone out 42\n");
  expect_eq(err_text, "alone err\nalone log\n");
}

VESK_TEST_F(Capture, concurrent_writers_keep_their_own_buffers) {
  constexpr int writers = 8;
  constexpr int lines = 500;
  std::vector<CaptureHandle> buffers;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    buffers.push_back(std::make_shared<CaptureBuffer>());
    threads.emplace_back([w, buffer = buffers.back()] {
      vesk::runtime::set_thread_capture(buffer);
      for (int i = 0; i < lines; ++i) std::cout << "writer " << w << " line " << i << '\n';
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int w = 0; w < writers; ++w) {
    std::ostringstream expected;
    for (int i = 0; i < lines; ++i) expected << "writer " << w << " line " << i << '\n';
    const auto note = context("writer ", w);
    expect_eq(buffers[static_cast<std::size_t>(w)]->contents(), expected.str());
  }
}

VESK_TEST_F(Capture, concurrent_uncaptured_insertions_reach_the_descriptor_whole,
            vesk::isolated()) {
  constexpr int writers = 8;
  constexpr int lines = 300;
  DescriptorToFile out(1);
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([w] {
      const std::string line = "writer " + std::to_string(w) + " says hello\n";
      for (int i = 0; i < lines; ++i) std::cout << line;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream text(out.take());
  int count = 0;
  for (std::string line; std::getline(text, line); ++count) {
    check_matches(line, "writer [0-7] says hello");
  }
  expect_eq(count, writers * lines);
}

namespace chunks {

std::string pattern_bytes(std::size_t count, std::size_t offset) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((offset + i) % 251);
  return bytes;
}

std::string visited(const CaptureBuffer& buffer, std::size_t& pieces) {
  struct Visit {
    std::string text;
    std::size_t pieces = 0;
  } visit;
  buffer.for_each_chunk_unlocked(
      [](void* context, std::string_view bytes) {
        auto* into = static_cast<Visit*>(context);
        VESK_EXPECT(!bytes.empty());
        into->text.append(bytes);
        ++into->pieces;
      },
      &visit);
  pieces = visit.pieces;
  return visit.text;
}

// Writes that end just before, at and after chunk boundaries (64 KiB, doubling), single writes
// larger than any chunk, and chunks whose pages are faulted in on another thread while written:
// every byte comes back once, in order, by every reader.
VESK_TEST(hold_every_byte_in_order_across_chunk_boundaries) {
  struct Case {
    const char* label;
    std::vector<std::size_t> writes;
    std::size_t repeat;
    bool several_chunks;
  };
  const std::vector<Case> cases = {
      {"one byte", {1}, 1, false},
      {"around the first boundary", {65'535, 1, 2, 65'536}, 1, true},
      {"one write larger than any chunk", {3, 3'000'000, 5}, 1, true},
      {"small writes into growing chunks", {40}, 100'000, true},
      {"chunks large enough to be faulted in ahead of the writer", {4'096, 1}, 6'000, true},
  };
  for (const Case& c : cases) {
    const auto note = context(c.label);
    CaptureBuffer buffer;
    std::string expected;
    for (std::size_t r = 0; r < c.repeat; ++r) {
      for (const std::size_t size : c.writes) {
        const std::string bytes = pattern_bytes(size, expected.size());
        buffer.append(bytes);
        expected += bytes;
      }
    }
    expect_eq(buffer.size(), expected.size());
    std::size_t pieces = 0;
    // Compared as a whole, not printed: the texts run to megabytes.
    const bool visited_whole = visited(buffer, pieces) == expected;
    VESK_EXPECT(visited_whole);
    expect_eq(pieces > 1, c.several_chunks, "pieces: " + std::to_string(pieces));
    const bool contents_whole = buffer.contents() == expected;
    VESK_EXPECT(contents_whole);
    const bool taken_whole = buffer.take() == expected;
    VESK_EXPECT(taken_whole);
    expect_eq(buffer.size(), 0u);
    expect_eq(visited(buffer, pieces), "");
    buffer.append("after take");
    expect_eq(buffer.take(), "after take");
  }
}

// Pages of large chunks are faulted in ahead by background threads; a child of fork has none
// of them, yet releases the chunks it inherited and fills new ones without waiting on them.
// In a process of its own: no other test's thread holds a lock of the capture machinery when
// the process forks.
VESK_TEST(a_forked_child_releases_and_fills_large_chunks, vesk::isolated()) {
  const std::string block = pattern_bytes(4'096, 0);
  auto fill = [&](CaptureBuffer& buffer) {
    for (int i = 0; i < 3'000; ++i) buffer.append(block);
  };
  auto inherited = std::make_unique<CaptureBuffer>();
  fill(*inherited);
  const pid_t child = ::fork();
  check_ge(child, 0);
  if (child == 0) {
    inherited.reset();
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer ends a child of a multi-threaded fork that starts a thread.
    ::_exit(0);
#else
    CaptureBuffer fresh;
    fill(fresh);
    ::_exit(fresh.size() == 3'000 * block.size() ? 0 : 1);
#endif
  }
  int status = 0;
  check_eq(::waitpid(child, &status, 0), child);
  VESK_EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 0, "status " + std::to_string(status));
  expect_eq(inherited->size(), 3'000 * block.size());
}

// Whether a large chunk gets huge pages rests on this count: blocks of the order asked for and
// above (a larger block holds several), zones other than DMA, any number of nodes and orders.
VESK_TEST(free_huge_blocks_are_counted_from_the_buddy_lists) {
  using vesk::runtime::detail::free_blocks_of_order;
  const std::string_view machine =
      "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1"
      "      3 \n"
      "Node 0, zone    DMA32      3      0      2      3      1      2      3      1      0      1"
      "    752 \n"
      "Node 0, zone   Normal   5052   8060   7413   7378   5893   4309   2811   1570    835    376"
      "    190 \n";
  struct Case {
    const char* label;
    std::string_view text;
    unsigned order;
    std::size_t blocks;
  };
  const std::vector<Case> cases = {
      {"2 MiB blocks: orders 9 and 10, DMA left out", machine, 9, 1 + 752 * 2 + 376 + 190 * 2},
      {"the largest order alone", machine, 10, 752 + 190},
      {"an order past the lists", machine, 11, 0},
      {"two nodes",
       "Node 0, zone   Normal 0 0 4\nNode 1, zone   Normal 0 1 1\nNode 1, zone  Movable 0 0 2\n", 1,
       4 * 2 + 1 + 1 * 2 + 2 * 2},
      {"no trailing line break", "Node 0, zone Normal 7 7", 1, 7},
      {"empty", "", 0, 0},
      {"not a buddy list", "Node 0, zone\nno zones here\n", 0, 0},
  };
  for (const Case& c : cases) {
    const auto note = context(c.label);
    expect_eq(free_blocks_of_order(c.text, c.order), c.blocks);
  }
}

}  // namespace chunks

VESK_TEST_F(Capture, wide_streams_are_encoded_as_utf8_whatever_the_locale) {
  struct Case {
    std::wstring text;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {L"plain", "plain"},
      {L"\u00e9", "\xC3\xA9"},
      {L"\u20ac", "\xE2\x82\xAC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      // Not Unicode scalar values: a surrogate and a code point past U+10FFFF.
      {std::wstring(1, static_cast<wchar_t>(0xDC00)), "\xEF\xBF\xBD"},
      {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
      // Longer than the encoder's inline space.
      {std::wstring(300, L'\u00e9'),
       [] {
         std::string bytes;
         for (int i = 0; i < 300; ++i) bytes += "\xC3\xA9";
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    vesk::runtime::set_thread_capture(buffer);
    std::wcout << c.text;
    for (const wchar_t character : c.text) std::wcerr.put(character);  // One by one, as well.
    vesk::runtime::set_thread_capture(nullptr);
    expect_eq(buffer->contents(), c.bytes + c.bytes);
  }
}

// However a capturing thread starts a thread, the new thread shares the buffer only while the
// sharing rule is on.
VESK_TEST_F(Capture, threads_of_every_kind_share_the_buffer_only_while_the_rule_is_on,
            vesk::isolated()) {
  struct Creator {
    const char* label;
    void (*run)(void (*body)());
  };
  const std::vector<Creator> creators = {
      {"std::thread", [](void (*body)()) { std::thread(body).join(); }},
      {"pthread_create",
       [](void (*body)()) {
         pthread_t handle;
         check_eq(pthread_create(
                      &handle, nullptr,
                      [](void* argument) -> void* {
                        reinterpret_cast<void (*)()>(argument)();
                        return nullptr;
                      },
                      reinterpret_cast<void*>(body)),
                  0);
         pthread_join(handle, nullptr);
       }},
  };
  for (const Creator& creator : creators) {
    const auto note = context(creator.label);
    const auto buffer = std::make_shared<CaptureBuffer>();
    vesk::runtime::set_thread_capture(buffer);
    DescriptorToFile out(1);
    vesk::runtime::set_capture_sharing(true);
    creator.run([] { std::printf("shared\n"); });
    vesk::runtime::set_capture_sharing(false);
    creator.run([] { std::printf("alone\n"); });
    expect_eq(out.take(), "alone\n");
    expect_eq(buffer->contents(), "shared\n");
    vesk::runtime::set_thread_capture(nullptr);
  }
}

}  // namespace
}  // namespace capture
