#include "batch/batch_names.h"

#include <cstdint>
#include <cstdio>

#include "screen/text.h"

namespace scrivlet {
namespace {

constexpr std::string_view kInputExtension = ".ans";
constexpr std::string_view kOutputExtension = ".prg";
constexpr std::string_view kAppendedExtension = ".PRG";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when `base` is a non-empty stem followed by ".ans" in any case; a
// name that is only ".ans" is a hidden file without an extension.
bool HasInputExtension(std::string_view base) {
  if (base.size() <= kInputExtension.size()) return false;
  const std::string_view extension = base.substr(base.size() - kInputExtension.size());
  for (size_t i = 0; i < extension.size(); ++i) {
    if (LowerAscii(extension[i]) != kInputExtension[i]) return false;
  }
  return true;
}

}  // namespace

std::string OutputNameFor(std::string_view input) {
  if (!HasInputExtension(BaseName(input))) return std::string(input) + std::string(kAppendedExtension);
  std::string output(input);
  const size_t start = output.size() - kInputExtension.size();
  for (size_t i = 1; i < kOutputExtension.size(); ++i) {
    const bool upper = output[start + i] >= 'A' && output[start + i] <= 'Z';
    output[start + i] = upper ? static_cast<char>(kOutputExtension[i] - 'a' + 'A') : kOutputExtension[i];
  }
  return output;
}

Cp437Text HeaderNameFor(std::string_view input) {
  std::string_view stem = BaseName(input);
  if (HasInputExtension(stem)) stem.remove_suffix(kInputExtension.size());
  Cp437Text name = Utf8ToCp437(stem);
  if (name.ok()) name.bytes = UpperCase(name.bytes) + ".ANS";
  return name;
}

std::string PrintableName(std::string_view name) {
  std::string printable;
  for (const char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '\n') {
      printable += "\\n";
    } else if (c == '\t') {
      printable += "\\t";
    } else if (c == '\r') {
      printable += "\\r";
    } else if (byte < 32 || byte == 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      printable += escape;
    } else {
      printable += c;
    }
  }
  return printable;
}

}  // namespace scrivlet
