#include "runtime/process/sanitizer_deaths.hpp"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstddef>

// The sanitizers' runtimes define it; without one linked in, it is null.
extern "C" [[gnu::weak]] void __sanitizer_set_death_callback(void (*callback)());

namespace vesk::runtime::detail {
namespace {

using Setter = void (*)(void (*)());

constexpr std::size_t object_room = 512;

struct Objects {
  std::array<const char*, object_room> names{};
  std::size_t count = 0;
};

// Names only: opening an object while the loader's list is walked would take its lock again.
int note_object(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto& objects = *static_cast<Objects*>(data);
  if (objects.count == objects.names.size()) return 1;
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
    objects.names[objects.count++] = info->dlpi_name;
  }
  return 0;
}

// The object's own setter, or one of its dependencies' (the same one again, then).
Setter setter_of(const char* name) {
  void* const handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  const auto setter = reinterpret_cast<Setter>(dlsym(handle, "__sanitizer_set_death_callback"));
  dlclose(handle);
  return setter;
}

}  // namespace

bool sanitizer_linked() noexcept {
  return __sanitizer_set_death_callback != nullptr;
}

void set_sanitizer_death_callbacks(void (*callback)()) noexcept {
  if (!sanitizer_linked()) return;
  // The program's own (a sanitizer linked statically, or the first shared one).
  __sanitizer_set_death_callback(callback);
  Objects objects;
  dl_iterate_phdr(&note_object, &objects);
  std::array<Setter, 8> done{&__sanitizer_set_death_callback};
  std::size_t done_count = 1;
  for (std::size_t i = 0; i < objects.count && done_count < done.size(); ++i) {
    const Setter setter = setter_of(objects.names[i]);
    if (setter == nullptr ||
        std::find(done.begin(), done.begin() + done_count, setter) != done.begin() + done_count) {
      continue;
    }
    setter(callback);
    done[done_count++] = setter;
  }
}

}  // namespace vesk::runtime::detail
