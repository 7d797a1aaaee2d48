#include "batch/batch_names.h"

#include <cstdint>
#include <cstdio>

#include "screen/text.h"
#include "screen/utf8.h"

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

// The length of the valid UTF-8 character at `at`, its code point in
// `code_point`; 0 when the byte there starts none.
size_t CharacterAt(std::string_view text, size_t at, char32_t& code_point) {
  Utf8Decoder decoder;
  for (size_t i = at; i < text.size(); ++i) {
    switch (decoder.Feed(static_cast<uint8_t>(text[i]))) {
      case Utf8Decoder::Step::kCharacter:
        code_point = decoder.code_point();
        return i + 1 - at;
      case Utf8Decoder::Step::kMore:
        break;
      default:
        return 0;
    }
  }
  return 0;
}

// C0, DEL and C1: a terminal may act on any of them, and a line end splits
// the message.
bool IsControl(char32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F); }

}  // namespace

std::string OutputNameFor(std::string_view input) { return SwapExtension(input, kArtExtension, kProcedureExtension); }

std::string DecodedNameFor(std::string_view input) { return SwapExtension(input, kProcedureExtension, kArtExtension); }

bool HasProcedureExtension(std::string_view input) { return HasExtension(BaseName(input), kProcedureExtension); }

Cp437Text HeaderNameFor(std::string_view input) {
  std::string_view stem = BaseName(input);
  if (HasExtension(stem, kArtExtension)) stem.remove_suffix(kArtExtension.size());
  Cp437Text name = Utf8ToCp437(stem);
  if (name.ok()) name.bytes = UpperCase(name.bytes) + ".ANS";
  return name;
}

std::string PrintableName(std::string_view name) {
  std::string printable;
  const auto escape = [&printable](std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\n') {
        printable += "\\n";
      } else if (c == '\t') {
        printable += "\\t";
      } else if (c == '\r') {
        printable += "\\r";
      } else {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", static_cast<uint8_t>(c));
        printable += text;
      }
    }
  };
  for (size_t at = 0; at < name.size();) {
    char32_t code_point = 0;
    const size_t length = CharacterAt(name, at, code_point);
    if (length == 0) {
      escape(name.substr(at, 1));
      ++at;
      continue;
    }
    const std::string_view character = name.substr(at, length);
    if (IsControl(code_point)) {
      escape(character);
    } else {
      printable += character;
    }
    at += length;
  }
  return printable;
}

}  // namespace scrivlet
