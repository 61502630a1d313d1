// Routing of the standard streams by the calling thread's capture buffer.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/capture/capture.hpp"
#include "runtime/capture/capture_prefault.hpp"
#include "vesk/thread.hpp"

namespace {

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

class Capture : public testing::Test {
 protected:
  void SetUp() override {
    vesk::runtime::install_capture_streams();
    vesk::runtime::install_capture_streams();  // A second call changes nothing.
  }
  void TearDown() override {
    vesk::runtime::set_thread_capture(nullptr);
    vesk::runtime::set_capture_sharing(false);
  }
};

void print_to_all_streams(const std::string& tag) {
  std::cout << tag << " out " << 42 << '\n';
  std::cerr << tag << " err\n";
  std::clog << tag << " log" << std::endl;
}

TEST_F(Capture, StreamsOfACapturingThreadLandInItsBuffer) {
  const auto buffer = std::make_shared<CaptureBuffer>();
  EXPECT_EQ(vesk::runtime::set_thread_capture(buffer), nullptr);
  EXPECT_EQ(vesk::runtime::thread_capture(), buffer);
  print_to_all_streams("a");
  vesk::runtime::write_standard(StandardStream::Output, "direct out\n");
  vesk::runtime::write_standard(StandardStream::Error, "direct err\n");
  EXPECT_EQ(vesk::runtime::set_thread_capture(nullptr), buffer);
  std::cout << "not captured\n" << std::flush;  // Goes to the real descriptor again.
  EXPECT_EQ(buffer->contents(), "a out 42\na err\na log\ndirect out\ndirect err\n");
}

TEST_F(Capture, WithoutABufferOutputReachesTheDescriptors) {
  DescriptorToFile out(1);
  DescriptorToFile err(2);
  print_to_all_streams("b");
  vesk::runtime::write_standard(StandardStream::Output, "direct out\n");
  vesk::runtime::write_standard(StandardStream::Error, "direct err\n");
  // Nothing waits in a buffer: the bytes are there before any flush.
  const std::string err_text = err.take();
  EXPECT_EQ(out.take(), "b out 42\ndirect out\n");
  EXPECT_EQ(err_text, "b err\nb log\ndirect err\n");
}

TEST_F(Capture, SpawnedThreadsShareTheBufferOnlyWhileTheRuleIsOn) {
  const auto buffer = std::make_shared<CaptureBuffer>();
  vesk::runtime::set_thread_capture(buffer);
  DescriptorToFile out(1);
  DescriptorToFile err(2);
  for (const bool sharing : {true, false}) {
    vesk::runtime::set_capture_sharing(sharing);
    EXPECT_EQ(vesk::runtime::capture_sharing(), sharing);
    auto spawned = vesk::spawn_thread(
        "child", [sharing] { print_to_all_streams(sharing ? "shared" : "alone"); });
    ASSERT_TRUE(spawned.thread);
    EXPECT_FALSE(spawned.thread->join());
  }
  const std::string err_text = err.take();
  EXPECT_EQ(buffer->contents(), "shared out 42\nshared err\nshared log\n");
  EXPECT_EQ(out.take(), "alone out 42\n");
  EXPECT_EQ(err_text, "alone err\nalone log\n");
}

TEST_F(Capture, ConcurrentWritersKeepTheirOwnBuffers) {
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
    EXPECT_EQ(buffers[static_cast<std::size_t>(w)]->contents(), expected.str()) << "writer " << w;
  }
}

TEST_F(Capture, ConcurrentUncapturedInsertionsReachTheDescriptorWhole) {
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
    ASSERT_TRUE(std::regex_match(line, std::regex("writer [0-7] says hello"))) << line;
  }
  EXPECT_EQ(count, writers * lines);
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
        EXPECT_FALSE(bytes.empty());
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
TEST(CaptureBufferChunks, HoldEveryByteInOrderAcrossChunkBoundaries) {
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
    SCOPED_TRACE(c.label);
    CaptureBuffer buffer;
    std::string expected;
    for (std::size_t r = 0; r < c.repeat; ++r) {
      for (const std::size_t size : c.writes) {
        const std::string bytes = pattern_bytes(size, expected.size());
        buffer.append(bytes);
        expected += bytes;
      }
    }
    EXPECT_EQ(buffer.size(), expected.size());
    std::size_t pieces = 0;
    EXPECT_TRUE(visited(buffer, pieces) == expected);
    EXPECT_EQ(pieces > 1, c.several_chunks) << pieces;
    EXPECT_TRUE(buffer.contents() == expected);
    EXPECT_TRUE(buffer.take() == expected);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(visited(buffer, pieces), "");
    buffer.append("after take");
    EXPECT_EQ(buffer.take(), "after take");
  }
}

// Pages of large chunks are faulted in ahead by background threads; a child of fork has none
// of them, yet releases the chunks it inherited and fills new ones without waiting on them.
TEST(CaptureBufferChunks, AForkedChildReleasesAndFillsLargeChunks) {
  const std::string block = pattern_bytes(4'096, 0);
  auto fill = [&](CaptureBuffer& buffer) {
    for (int i = 0; i < 3'000; ++i) buffer.append(block);
  };
  auto inherited = std::make_unique<CaptureBuffer>();
  fill(*inherited);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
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
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(inherited->size(), 3'000 * block.size());
}

// Whether a large chunk gets huge pages rests on this count: blocks of the order asked for and
// above (a larger block holds several), zones other than DMA, any number of nodes and orders.
TEST(CaptureBufferChunks, FreeHugeBlocksAreCountedFromTheBuddyLists) {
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
    SCOPED_TRACE(c.label);
    EXPECT_EQ(free_blocks_of_order(c.text, c.order), c.blocks);
  }
}

}  // namespace chunks

TEST_F(Capture, WideStreamsAreEncodedAsUtf8WhateverTheLocale) {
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
    EXPECT_EQ(buffer->contents(), c.bytes + c.bytes);
  }
}

// However a capturing thread starts a thread, the new thread shares the buffer only while the
// sharing rule is on.
TEST_F(Capture, ThreadsOfEveryKindShareTheBufferOnlyWhileTheRuleIsOn) {
  struct Creator {
    const char* label;
    void (*run)(void (*body)());
  };
  const std::vector<Creator> creators = {
      {"std::thread", [](void (*body)()) { std::thread(body).join(); }},
      {"pthread_create",
       [](void (*body)()) {
         pthread_t handle;
         ASSERT_EQ(pthread_create(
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
    SCOPED_TRACE(creator.label);
    const auto buffer = std::make_shared<CaptureBuffer>();
    vesk::runtime::set_thread_capture(buffer);
    DescriptorToFile out(1);
    vesk::runtime::set_capture_sharing(true);
    creator.run([] { std::printf("shared\n"); });
    vesk::runtime::set_capture_sharing(false);
    creator.run([] { std::printf("alone\n"); });
    EXPECT_EQ(out.take(), "alone\n");
    EXPECT_EQ(buffer->contents(), "shared\n");
    vesk::runtime::set_thread_capture(nullptr);
  }
}

}  // namespace
