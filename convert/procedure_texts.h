// The two lines proposed around the converted statements, shared by the
// dialogue (as the answers it proposes) and the batch converter (as its
// defaults), so both programs write the same file for the same input.
#pragma once

#include <string>
#include <string_view>

namespace scrivlet {

inline constexpr std::string_view kProposedFooter = "RETURN **Return from Procedure**";

// The header line proposed for an input file name (with its extension):
// "* ART.ANS converted using "Scrivlet Glyph Encoder" by Tessaly Studio".
std::string ProposedHeader(std::string_view input_name);

}  // namespace scrivlet
