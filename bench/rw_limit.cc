// The read-and-write limit of a streaming row: reads the input in 64 KiB
// pieces and writes exactly as many bytes as the program under test wrote,
// spread over the reads as the program spreads them (after reading a share
// of the input, that share of the output is written), so a program that
// reads and writes no more than it must cannot beat it. With "sync" the
// output is flushed to the device before it is closed, for a program that
// does so too (it makes its output safe before it takes its name).
//
//   bench_rw_limit IN OUT BYTES [sync]   OUT is made anew; prints the bytes read and written
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

bool write_all(int fd, const std::uint8_t* at, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sync = argc == 5 && std::string_view(argv[4]) == "sync";
  if (argc != 4 && !sync) {
    std::fprintf(stderr, "usage: bench_rw_limit IN OUT BYTES [sync]\n");
    return 2;
  }
  const long long want = std::atoll(argv[3]);
  const int in = ::open(argv[1], O_RDONLY);
  if (in < 0) return 1;
  const off_t total = ::lseek(in, 0, SEEK_END);
  ::lseek(in, 0, SEEK_SET);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || total < 0) return 1;
  static std::array<std::uint8_t, 1 << 16> piece{};
  long long read_bytes = 0, written = 0;
  for (;;) {
    const ssize_t n = ::read(in, piece.data(), piece.size());
    if (n < 0) return 1;
    read_bytes += n;
    // The output's share of what has been read; all of it at the end.
    const long long due = n == 0 || total == 0 ? want
                                               : static_cast<long long>(static_cast<double>(want) *
                                                                        static_cast<double>(read_bytes) /
                                                                        static_cast<double>(total));
    while (written < due) {
      const long long step = std::min<long long>(due - written, static_cast<long long>(piece.size()));
      if (!write_all(out, piece.data(), static_cast<std::size_t>(step))) return 1;
      written += step;
    }
    if (n == 0) break;
  }
  if (sync && ::fsync(out) != 0) return 1;
  if (::close(out) != 0) return 1;
  ::close(in);
  std::printf("%lld read %lld written\n", read_bytes, written);
  return written == want ? 0 : 1;
}
