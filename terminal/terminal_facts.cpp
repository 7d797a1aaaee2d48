#include "terminal/terminal_facts.h"

#include <string>

namespace scrivlet {

std::optional<int> ParseCursorShapeReply(std::string_view payload) {
  // "1$r" Ps " q": a valid request answered with its setting.
  if (payload.size() < 5 || payload.substr(0, 3) != "1$r" || payload.substr(payload.size() - 2) != " q") {
    return std::nullopt;
  }
  const std::string_view digits = payload.substr(3, payload.size() - 5);
  if (digits.empty()) return 0;  // no parameter: the default shape
  if (digits.size() > 1 || digits[0] < '0' || digits[0] > '6') return std::nullopt;
  return digits[0] - '0';
}

std::optional<bool> ParseModeReply(std::string_view payload, int mode) {
  // Pd ";" Ps, Ps: 0 not recognised, 1 set, 2 reset, 3 permanently set,
  // 4 permanently reset.
  const std::string prefix = std::to_string(mode) + ";";
  if (payload.size() != prefix.size() + 1 || !payload.starts_with(prefix)) return std::nullopt;
  switch (payload.back()) {
    case '1':
    case '3':
      return true;
    case '0':
    case '2':
    case '4':
      return false;
    default:
      return std::nullopt;
  }
}

int CursorShapeToRestore(std::optional<int> reported, std::string_view term,
                         std::optional<std::string_view> device_attributes) {
  if (reported) return *reported;
  if (!device_attributes) return kDefaultCursorShape;
  for (const StartingCursorShape& kind : kStartingCursorShapes) {
    if (term.starts_with(kind.term_prefix) && *device_attributes == kind.device_attributes) return kind.shape;
  }
  return kDefaultCursorShape;
}

}  // namespace scrivlet
