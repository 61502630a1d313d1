// The stand-ins that act on the standard streams themselves. The routed stdout and stderr are the
// runtime's streams standing for the C library's own: replacing or closing one (freopen, fclose)
// acts on the C library's stream, which is the process's stdout or stderr again from then on, as
// in a program that never routed; the routed stream is never freed, since any thread may still
// hold it. A routed stream keeps no buffer whatever a test asks (setvbuf and its kind), so every
// byte reaches the capture of the thread that wrote it, at once. Every other stream goes to the
// next definition.
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"

using namespace vesk::runtime::interpose;

VESK_STANDS_IN_FOR(freopen)
extern "C" std::FILE* freopen(const char* path, const char* mode, std::FILE* file) {
  if (std::FILE* const own = release_standard_stream(file)) {
    return VESK_NEXT(freopen)(path, mode, own);
  }
  return VESK_NEXT(freopen)(path, mode, file);
}

VESK_STANDS_IN_FOR(freopen64)
extern "C" std::FILE* freopen64(const char* path, const char* mode, std::FILE* file) {
  if (std::FILE* const own = release_standard_stream(file)) {
    return VESK_NEXT(freopen64)(path, mode, own);
  }
  return VESK_NEXT(freopen64)(path, mode, file);
}

VESK_STANDS_IN_FOR(fclose)
extern "C" int fclose(std::FILE* file) {
  if (std::FILE* const own = release_standard_stream(file)) return VESK_NEXT(fclose)(own);
  return VESK_NEXT(fclose)(file);
}

VESK_STANDS_IN_FOR(setvbuf)
extern "C" int setvbuf(std::FILE* file, char* buffer, int mode, std::size_t size) noexcept {
  if (is_routed_stream(file)) {
    if (mode == _IOFBF || mode == _IOLBF || mode == _IONBF) return 0;
    errno = EINVAL;  // As the C library answers a mode it does not know.
    return EOF;
  }
  return VESK_NEXT(setvbuf)(file, buffer, mode, size);
}

VESK_STANDS_IN_FOR(setbuf)
extern "C" void setbuf(std::FILE* file, char* buffer) noexcept {
  if (!is_routed_stream(file)) VESK_NEXT(setbuf)(file, buffer);
}

VESK_STANDS_IN_FOR(setbuffer)
extern "C" void setbuffer(std::FILE* file, char* buffer, std::size_t size) noexcept {
  if (!is_routed_stream(file)) VESK_NEXT(setbuffer)(file, buffer, size);
}

VESK_STANDS_IN_FOR(setlinebuf)
extern "C" void setlinebuf(std::FILE* file) noexcept {
  if (!is_routed_stream(file)) VESK_NEXT(setlinebuf)(file);
}
