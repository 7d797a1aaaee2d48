// The two programs as users run them, each writing its real output file:
// the scrivlet-convert binary, and the dialogue headless (scripted keys, the
// real file layer).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/xbase/art_cases.h"

namespace scrivlet::xbase {

// Converts every art in one run of scrivlet-convert, with `footer` given as
// --footer (none: its default) and `options` before the inputs, and returns
// the files it wrote, in order.
// Files go into folders of a hundred under `dir`: the converter looks for an
// output of another case among a folder's names, which is slow for thousands.
std::vector<std::string> ConvertWithBatchBinary(const std::filesystem::path& dir, const std::vector<ArtCase>& arts,
                                                std::optional<std::string_view> footer,
                                                const std::vector<std::string>& options = {});

// Decodes every procedure text in one run of `scrivlet-convert --decode`
// and returns the art files it wrote, in order.
std::vector<std::string> DecodeWithBatchBinary(const std::filesystem::path& dir,
                                               const std::vector<std::string>& procedures);

// One procedure text through `scrivlet-convert --decode`: its exit status,
// the art it wrote (none when refused) and what it told on stderr.
struct DecodedWithMessages {
  int status = -1;
  std::string bytes;
  std::string messages;
};
DecodedWithMessages DecodeOneWithBatchBinary(const std::filesystem::path& dir, std::string_view procedure);

// The answers typed into the dialogue; an unset line keeps the proposed one.
struct DialogueAnswers {
  std::string input_name;  // as typed; the art's file must be in the current directory
  std::optional<std::string> header;
  std::optional<std::string> footer;
};

struct DialogueOutput {
  std::string name;  // as the dialogue named it, in the current directory
  std::string text;
};

// Runs the dialogue in the current directory from the start screen to the
// farewell, answering one cycle, and returns the file it wrote. Throws when
// the conversion did not end with "DONE!".
DialogueOutput ConvertInDialogue(const DialogueAnswers& answers);

}  // namespace scrivlet::xbase
