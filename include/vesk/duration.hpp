// A std::chrono::duration, known by its members: <chrono> is one of the heaviest headers to
// compile, and the caller who makes a duration has it already.
#pragma once

namespace vesk::detail {

template <typename D>
concept Duration = requires(const D& limit) {
  typename D::rep;
  D::period::num;
  D::period::den;
  limit.count();
};

}  // namespace vesk::detail
