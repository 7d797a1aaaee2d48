#include "batch/batch_names.h"

#include <cstdint>
#include <cstdio>

#include "screen/text.h"

namespace scrivlet {
namespace {

constexpr std::string_view kArtExtension = ".ans";
constexpr std::string_view kProcedureExtension = ".prg";

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when `base` is a non-empty stem followed by `extension` (lower case)
// in any case; a name that is only the extension is a hidden file without one.
bool HasExtension(std::string_view base, std::string_view extension) {
  if (base.size() <= extension.size()) return false;
  return EqualIgnoringCase(base.substr(base.size() - extension.size()), extension);
}

// `input` with its extension `from` (lower case, in any case) replaced by
// `to` in the same case, letter by letter; other names get `to` appended in
// capitals.
std::string SwapExtension(std::string_view input, std::string_view from, std::string_view to) {
  std::string output(input);
  if (!HasExtension(BaseName(input), from)) {
    for (char c : to) output += UpperCase(c);
    return output;
  }
  const size_t start = output.size() - from.size();
  for (size_t i = 1; i < to.size(); ++i) {
    const bool was_upper = output[start + i] >= 'A' && output[start + i] <= 'Z';
    output[start + i] = was_upper ? UpperCase(to[i]) : to[i];
  }
  return output;
}

}  // namespace

std::string OutputNameFor(std::string_view input) { return SwapExtension(input, kArtExtension, kProcedureExtension); }

std::string DecodedNameFor(std::string_view input) { return SwapExtension(input, kProcedureExtension, kArtExtension); }

Cp437Text HeaderNameFor(std::string_view input) {
  std::string_view stem = BaseName(input);
  if (HasExtension(stem, kArtExtension)) stem.remove_suffix(kArtExtension.size());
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
