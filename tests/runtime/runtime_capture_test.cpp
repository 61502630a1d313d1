// Routing of the standard streams by the calling thread's capture buffer.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/capture.hpp"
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
    auto spawned = vesk::runtime::spawn_thread(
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

}  // namespace
