// The start-up floor: a C++ program that does nothing, linked with libstdc++ as usual.
#include <iostream>

int main() {
  return 0;
}
