// Every C library function the runtime defines in the executable ahead of the C library's, one
// line each: X(name, need). `need` says what a missing next definition means: Required (the
// process aborts if a call needs it) or Optional (the stand-in answers as a system without it
// would). docs/interposition.md says why each one is here. A listed function must have its
// stand-in (VESK_STANDS_IN_FOR), or executables fail to link.
#pragma once

#include <printf.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#define VESK_INTERPOSED(X)                                                          \
  /* stdio.cpp: the output functions a capturing thread's calls format straight */  \
  /* into its buffer; the wide ones are routed whoever calls them. */               \
  X(vfprintf, Required)                                                             \
  X(vprintf, Required)                                                              \
  X(fprintf, Required)                                                              \
  X(printf, Required)                                                               \
  X(__vfprintf_chk, Required)                                                       \
  X(__vprintf_chk, Required)                                                        \
  X(__fprintf_chk, Required)                                                        \
  X(__printf_chk, Required)                                                         \
  X(fputs, Required)                                                                \
  X(puts, Required)                                                                 \
  X(fwrite, Required)                                                               \
  X(fputc, Required)                                                                \
  X(putc, Required)                                                                 \
  X(putchar, Required)                                                              \
  X(vfwprintf, Required)                                                            \
  X(vwprintf, Required)                                                             \
  X(fwprintf, Required)                                                             \
  X(wprintf, Required)                                                              \
  X(__vfwprintf_chk, Required)                                                      \
  X(__vwprintf_chk, Required)                                                       \
  X(__fwprintf_chk, Required)                                                       \
  X(__wprintf_chk, Required)                                                        \
  X(fputws, Required)                                                               \
  X(fputwc, Required)                                                               \
  X(putwc, Required)                                                                \
  X(putwchar, Required)                                                             \
  /* stdio_streams.cpp: replacing or closing a routed stream acts on the */         \
  /* C library's own; a routed stream keeps no buffer. */                           \
  X(freopen, Required)                                                              \
  X(freopen64, Required)                                                            \
  X(fclose, Required)                                                               \
  X(setvbuf, Required)                                                              \
  X(setbuf, Required)                                                               \
  X(setbuffer, Required)                                                            \
  X(setlinebuf, Required)                                                           \
  /* printf_conversions.cpp: a program's own conversions turn the fast */           \
  /* path off. */                                                                   \
  X(register_printf_specifier, Required)                                            \
  X(register_printf_function, Required)                                             \
  X(register_printf_modifier, Required)                                             \
  X(register_printf_type, Required)                                                 \
  /* exec.cpp: an exec while a run is in progress completes the reports instead. */ \
  X(execve, Required)                                                               \
  X(execv, Required)                                                                \
  X(execvp, Required)                                                               \
  X(execvpe, Required)                                                              \
  X(fexecve, Required)                                                              \
  X(execveat, Optional)                                                             \
  X(execl, Required)                                                                \
  X(execlp, Required)                                                               \
  X(execle, Required)                                                               \
  /* exits.cpp: exits that run no handler which learns the status. */               \
  X(quick_exit, Required)                                                           \
  X(_exit, Required)                                                                \
  X(_Exit, Required)                                                                \
  /* pthread_create.cpp: every thread inherits its creator's capture and guard. */  \
  X(pthread_create, Required)                                                       \
  /* held_writes.cpp: what a thread holds back goes out ahead of a raw write to */  \
  /* descriptor 1 or 2, and on a flush. */                                          \
  X(write, Required)                                                                \
  X(fflush, Required)

// The C library declares its checking forms only in fortified builds.
extern "C" {
int __vfprintf_chk(std::FILE* file, int flag, const char* format, va_list arguments);
int __vprintf_chk(int flag, const char* format, va_list arguments);
int __fprintf_chk(std::FILE* file, int flag, const char* format, ...);
int __printf_chk(int flag, const char* format, ...);
int __vfwprintf_chk(std::FILE* file, int flag, const wchar_t* format, va_list arguments);
int __vwprintf_chk(int flag, const wchar_t* format, va_list arguments);
int __fwprintf_chk(std::FILE* file, int flag, const wchar_t* format, ...);
int __wprintf_chk(int flag, const wchar_t* format, ...);
}
