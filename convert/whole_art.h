// An art file read whole before it is laid out: its SAUCE record, which
// gives the width and the colours, is at the very end, after the art. Read
// from a file or standard input alike, block by block, in bounded memory:
// the bytes up to the first end mark (26) are kept, and of what follows only
// the last bytes, where a record and its comment block can be.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fileio/input_file.h"

namespace scrivlet {

// Fills `file` (its room kept) with what the layout needs of the input: the whole of it, or,
// when more follows the end mark than a SAUCE record and its comments take,
// the bytes up to the end mark and the input's last bytes that they can
// take. An input whose art cannot stay within the layout's bound is refused
// as soon as that is sure. `read_so_far` (may be empty) is told the bytes
// read after every block; false stops the read with StoppedAt. False with
// the failure, told nowhere else.
bool ReadWholeArt(ByteSource& input, std::string& file, const std::function<bool(uint64_t)>& read_so_far,
                  FileError& error);

}  // namespace scrivlet
