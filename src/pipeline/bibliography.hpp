#pragma once
// The reference list as blocks: after assembly, the paragraphs under a "References" heading
// (or a heading run into the first entry, or cut off the end of the paragraph before) are
// gathered, cut into one entry per cited work and replaced by one parsed Reference block per
// entry; in-text citations of their labels then become links to them.

#include "doc/model.hpp"

#include <vector>

namespace quillstone::pipeline {

// Rewrites the block list in place; a document without a recognisable reference list keeps its
// blocks unchanged.
void extract_bibliography(std::vector<doc::Block>& blocks);

} // namespace quillstone::pipeline
