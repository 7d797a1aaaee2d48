// make-art: writes a reproducible art-like file of an exact size, for
// benchmarks and stress runs.
//
//   make-art --seed N --size BYTES [--end-mark] OUT
//
// BYTES may end in K, M or G (powers of 1024). OUT "-" is standard output.
// With --end-mark the last 129 bytes are a byte 26 followed by a 128-byte
// description record, as art files often carry; without it the file holds
// no byte 26 at all, so every byte of it is converted.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/art_generator.h"

namespace {

constexpr size_t kEndMarkSize = 129;
constexpr size_t kChunk = 1 << 20;

// Returns the exit code for bad arguments, so that main can report and leave in one statement.
int Usage(const char* why) {
  std::fprintf(stderr, "make-art: %s\nusage: make-art --seed N --size BYTES[K|M|G] [--end-mark] OUT\n", why);
  return 2;
}

// Takes decimal digits only, so a sign or a space fails. On failure `value` may already hold a
// partial result.
bool ParseNumber(std::string_view text, uint64_t& value, bool allow_suffix) {
  if (text.empty()) return false;
  uint64_t scale = 1;
  if (allow_suffix) {
    switch (text.back()) {
      case 'K':
      case 'k':
        scale = 1ull << 10;
        break;
      case 'M':
      case 'm':
        scale = 1ull << 20;
        break;
      case 'G':
      case 'g':
        scale = 1ull << 30;
        break;
      default:
        break;
    }
    if (scale != 1) text.remove_suffix(1);
  }
  // A lone "K" is empty by now and must not pass as 0.
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    // Leaves room for whatever digit comes next, 9 included, so the step below cannot wrap; the
    // highest number accepted is 18446744073709551609.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Dividing keeps the test itself from overflowing: with G the largest count that passes is
  // 17179869183.
  if (value > UINT64_MAX / scale) return false;
  value *= scale;
  return true;
}

std::string EndMark(uint64_t seed, uint64_t size) {
  std::string record = "SAUCE00";
  char title[96];
  std::snprintf(title, sizeof title, "make-art seed %llu size %llu", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(size));
  record += title;
  // The text before this is at most 67 characters, even with two 20-digit numbers, so the resize
  // only pads and the record comes out at exactly 128 bytes.
  record.resize(kEndMarkSize - 1, ' ');
  return '\x1a' + record;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 0;
  uint64_t size = 0;
  bool have_seed = false;
  bool have_size = false;
  bool end_mark = false;
  const char* out_name = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // As the last argument, without a value, the option matches no branch and ends as an
    // unexpected argument.
    if (arg == "--seed" && i + 1 < argc) {
      if (!ParseNumber(argv[++i], seed, false)) return Usage("--seed needs a whole number");
      have_seed = true;
    } else if (arg == "--size" && i + 1 < argc) {
      if (!ParseNumber(argv[++i], size, true)) return Usage("--size needs a number of bytes");
      have_size = true;
    } else if (arg == "--end-mark") {
      end_mark = true;
    } else if (arg == "--help") {
      // Asking for help is no error, so the 2 from Usage is dropped.
      Usage("writes a reproducible art-like file");
      return 0;
    } else if (out_name == nullptr && (arg == "-" || !arg.starts_with("-"))) {
      out_name = argv[i];
    } else {
      return Usage("unexpected argument");
    }
  }
  if (!have_seed || !have_size || out_name == nullptr) return Usage("--seed, --size and OUT are needed");
  // Keeps the unsigned subtraction for art_size from wrapping; a size of exactly 129 gives the end
  // mark alone.
  if (end_mark && size < kEndMarkSize) return Usage("--end-mark needs a size of at least 129 bytes");

  const bool to_stdout = std::strcmp(out_name, "-") == 0;
  FILE* out = to_stdout ? stdout : std::fopen(out_name, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "make-art: %s: %s\n", out_name, std::strerror(errno));
    return 1;
  }

  scrivlet::ArtGenerator generator(seed);
  const uint64_t art_size = end_mark ? size - kEndMarkSize : size;
  std::string buffer;
  // The extra room takes the line that runs past kChunk, since the generator stops only at a
  // line's end.
  buffer.reserve(kChunk + 4096);
  uint64_t left = art_size;
  bool ok = true;
  while (ok && left > 0) {
    generator.AppendAtLeast(buffer, kChunk);
    // The last round takes just what is left, so the art may break off inside a line or an escape
    // sequence. A size of 2.5 MiB takes two full rounds and a partial one.
    const size_t take = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    ok = std::fwrite(buffer.data(), 1, take, out) == take;
    left -= take;
    buffer.erase(0, take);
  }
  if (ok && end_mark) {
    const std::string mark = EndMark(seed, size);
    ok = std::fwrite(mark.data(), 1, mark.size(), out) == mark.size();
  }
  // Buffered bytes may fail only when they are flushed, so success is not known until here; a full
  // disk can show up this late. Standard output is flushed but left open.
  if (std::fflush(out) != 0) ok = false;
  if (!to_stdout && std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "make-art: %s: %s\n", out_name, std::strerror(errno));
    return 1;
  }
  return 0;
}
