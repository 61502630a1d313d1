// The floor of a process per test: fork and exec PROGRAM with ARGS, COUNT times one after the
// other, waiting for each; prints the mean wall time of one in nanoseconds.
//
// Usage: spawn_floor COUNT PROGRAM [ARGS...]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: spawn_floor COUNT PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execv(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%lld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / count));
  return 0;
}
