// The yardstick of what loading the library costs: a C++ program that does next to nothing and
// links only the C++ runtime, as any C++ host does.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string name = argc > 0 ? argv[0] : "";
  return name.empty() ? std::puts("no name") : 0;
}
