// What the canvas tests share: a canvas's characters drawn as text for a
// comparison or a failure message.
#pragma once

#include <string>

#include "canvas/canvas.h"

namespace scrivlet::testing {

// Each row's characters, blanks at the end cut, one row a line.
inline std::string Picture(const Canvas& canvas) {
  std::string picture;
  for (int r = 0; r < canvas.rows(); ++r) {
    std::string line;
    for (const ArtCell& cell : canvas.row(r)) line.push_back(static_cast<char>(cell.character));
    line.erase(line.find_last_not_of(' ') + 1);
    picture += line + "\n";
  }
  return picture;
}

}  // namespace scrivlet::testing
