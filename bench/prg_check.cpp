// prg-check: does a procedure file give back exactly the bytes it should?
//
//   prg-check PRG INPUT [--bytes N]
//
// Runs every statement line of PRG through the strict evaluator of the tests
// and compares what they output with INPUT's bytes up to its end mark (the
// physical end or the first byte 26), or with its first N bytes. Both files
// are streamed, so outputs of gigabytes are checked in constant memory.
// Checks the layout too: header line, "*", statement lines, "*", footer
// line, each ended by CR LF, no other CR or LF. Exit 0 when all holds, 1
// with the first fault otherwise, 2 on a usage error.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/prg_evaluator.h"

namespace {

constexpr size_t kBlock = 1 << 20;

[[noreturn]] void Fault(const std::string& why) {
  std::fprintf(stderr, "prg-check: %s\n", why.c_str());
  std::exit(1);
}

class Reader {
 public:
  explicit Reader(const char* name) : name_(name), buffer_(kBlock) {
    fd_ = open(name, O_RDONLY);
    if (fd_ < 0) Fault(std::string(name) + ": " + std::strerror(errno));
  }
  ~Reader() { close(fd_); }
  // The next block; empty at the end.
  std::string_view Next() {
    for (;;) {
      const ssize_t got = read(fd_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fault(std::string(name_) + ": " + std::strerror(errno));
      return {buffer_.data(), static_cast<size_t>(got)};
    }
  }

 private:
  const char* name_;
  int fd_ = -1;
  std::vector<char> buffer_;
};

// The bytes the statements must give back, handed out in order.
class Expected {
 public:
  Expected(const char* name, bool counted, uint64_t limit) : reader_(name), counted_(counted), left_(limit) {}

  // Compares `bytes` with the next expected bytes.
  void Match(std::string_view bytes, uint64_t line_number) {
    while (!bytes.empty()) {
      if (pending_.empty() && !Fill()) {
        Fault("line " + std::to_string(line_number) + " gives bytes after the expected " + std::to_string(matched_) +
              " bytes");
      }
      const size_t take = std::min(bytes.size(), pending_.size());
      if (std::memcmp(bytes.data(), pending_.data(), take) != 0) {
        size_t at = 0;
        while (bytes[at] == pending_[at]) ++at;
        Fault("line " + std::to_string(line_number) + " differs at input byte #" + std::to_string(matched_ + at + 1));
      }
      matched_ += take;
      bytes.remove_prefix(take);
      pending_.remove_prefix(take);
    }
  }
  // True when every expected byte was matched.
  bool Done() { return pending_.empty() && !Fill(); }
  uint64_t matched() const { return matched_; }

 private:
  bool Fill() {
    if (ended_) return false;
    if (counted_ && left_ == 0) return (ended_ = true, false);
    std::string_view block = reader_.Next();
    if (block.empty()) {
      if (counted_) Fault("the input holds fewer bytes than --bytes asks for");
      return (ended_ = true, false);
    }
    if (counted_) {
      if (block.size() > left_) block = block.substr(0, static_cast<size_t>(left_));
      left_ -= block.size();
    } else if (const void* mark = std::memchr(block.data(), 26, block.size()); mark != nullptr) {
      block = block.substr(0, static_cast<size_t>(static_cast<const char*>(mark) - block.data()));
      ended_ = true;
    }
    pending_ = block;
    return !block.empty() || Fill();
  }

  Reader reader_;
  bool counted_;
  uint64_t left_;
  bool ended_ = false;
  std::string_view pending_;
  uint64_t matched_ = 0;
};

bool ParseCount(const char* text, uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  const char* prg_name = nullptr;
  const char* input_name = nullptr;
  bool counted = false;
  uint64_t limit = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--bytes" && i + 1 < argc) {
      if (!ParseCount(argv[++i], limit)) break;
      counted = true;
    } else if (prg_name == nullptr) {
      prg_name = argv[i];
    } else if (input_name == nullptr) {
      input_name = argv[i];
    } else {
      prg_name = nullptr;
      break;
    }
  }
  if (prg_name == nullptr || input_name == nullptr) {
    std::fprintf(stderr, "usage: prg-check PRG INPUT [--bytes N]\n");
    return 2;
  }

  Reader prg(prg_name);
  Expected expected(input_name, counted, limit);
  std::string line;
  uint64_t line_number = 0;
  uint64_t statements = 0;
  size_t longest = 0;
  // 0: header next; 1: "*" next; 2: statements or the closing "*"; 3: footer
  // next; 4: nothing may follow.
  int part = 0;
  bool cr = false;
  std::string header;
  std::string footer;
  const auto take_line = [&]() {
    ++line_number;
    if (line.find_first_of("\r\n") != std::string::npos) {
      Fault("line " + std::to_string(line_number) + " holds a CR or LF of its own");
    }
    switch (part) {
      case 0:
        header = line;
        part = 1;
        break;
      case 1:
        if (line != "*") Fault("line 2 is not \"*\"");
        part = 2;
        break;
      case 2:
        if (line == "*") {
          part = 3;
          break;
        }
        {
          const scrivlet::PrgStatementEvaluation result = scrivlet::EvaluatePrgStatement(line);
          if (!result.ok) Fault("line " + std::to_string(line_number) + ": " + result.error);
          expected.Match(result.bytes, line_number);
          ++statements;
          longest = std::max(longest, line.size());
        }
        break;
      case 3:
        footer = line;
        part = 4;
        break;
      default:
        Fault("line " + std::to_string(line_number) + " follows the footer line");
    }
    line.clear();
  };

  for (std::string_view block = prg.Next(); !block.empty(); block = prg.Next()) {
    while (!block.empty()) {
      if (cr) {
        if (block.front() != '\n') Fault("a CR not followed by LF after line " + std::to_string(line_number));
        cr = false;
        block.remove_prefix(1);
        take_line();
        continue;
      }
      const size_t end = block.find('\r');
      const std::string_view piece = block.substr(0, end);
      if (piece.find('\n') != std::string_view::npos) {
        Fault("an LF without CR in line " + std::to_string(line_number + 1));
      }
      line.append(piece);
      if (end == std::string_view::npos) break;
      cr = true;
      block.remove_prefix(end + 1);
    }
  }
  if (cr || !line.empty()) Fault("the last line has no CR LF");
  if (part != 4) Fault("the file ends before its footer line");
  if (!expected.Done()) {
    Fault("the statements stop after " + std::to_string(expected.matched()) + " bytes; more were expected");
  }
  std::printf("ok: %llu bytes from %llu statement lines (longest %zu), header \"%s\", footer \"%s\"\n",
              static_cast<unsigned long long>(expected.matched()), static_cast<unsigned long long>(statements), longest,
              header.c_str(), footer.c_str());
  return 0;
}
