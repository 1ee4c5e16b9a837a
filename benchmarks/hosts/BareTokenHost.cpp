// The floor of a first token in a fresh process: connect to the server's socket, send one `token`
// request, read its answer line, close; prints the microseconds that took and exits 0 when the
// answer is a token.
//
//   qzsso_bench_bare_token_host SOCKET_PATH SCOPE
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) return 2;
  const std::string request = std::string("{\"v\":1,\"id\":1,\"op\":\"token\",\"scope\":\"") + argv[2] + "\"}\n";
  const auto start = std::chrono::steady_clock::now();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, argv[1]);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 1;
  std::string answer;
  char chunk[4096];
  while (answer.find('\n') == std::string::npos) {
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count <= 0) return 1;
    answer.append(chunk, static_cast<std::size_t>(count));
  }
  close(fd);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("token_us=%lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
  return answer.find("\"access_token\"") != std::string::npos ? 0 : 1;
}
