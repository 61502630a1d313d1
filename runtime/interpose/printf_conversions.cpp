// The stand-ins for the functions that give printf conversions of a program's own. Once one is
// registered, the capturing printf leaves every format to the C library
// (capture/stdio_capture.cpp): it formats %d and %s itself otherwise, and a conversion that prints
// would write into the room it formats into, or wait for the lock it holds.
#include <printf.h>

#include <cwchar>

#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"

using namespace vesk::runtime::interpose;

VESK_STANDS_IN_FOR(register_printf_specifier)
extern "C" int register_printf_specifier(int specifier, printf_function* function,
                                         printf_arginfo_size_function* arguments) noexcept {
  conversions_registered();
  return VESK_NEXT(register_printf_specifier)(specifier, function, arguments);
}

VESK_STANDS_IN_FOR(register_printf_function)
extern "C" int register_printf_function(int specifier, printf_function* function,
                                        printf_arginfo_function* arguments) noexcept {
  conversions_registered();
  return VESK_NEXT(register_printf_function)(specifier, function, arguments);
}

VESK_STANDS_IN_FOR(register_printf_modifier)
extern "C" int register_printf_modifier(const wchar_t* modifier) noexcept {
  conversions_registered();
  return VESK_NEXT(register_printf_modifier)(modifier);
}

VESK_STANDS_IN_FOR(register_printf_type)
extern "C" int register_printf_type(printf_va_arg_function* function) noexcept {
  conversions_registered();
  return VESK_NEXT(register_printf_type)(function);
}
