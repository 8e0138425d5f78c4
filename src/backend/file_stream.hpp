#pragma once
// A MuPDF stream over a file that keeps the last few blocks it read.
//
// The PDF reader hops between objects all over a file, and every stream it decodes comes through
// a filter that seeks the file again before each 4 KB it takes. Over a buffered C file each of
// those seeks throws the buffer away and costs two system calls, hundreds of thousands of them on
// a paper with large vector figures. Here a seek that lands in a block already read costs nothing,
// and a few blocks are kept, so a decoder that goes back to its stream after a font or an image
// was looked up finds its block still there. The blocks are a fixed handful, so memory stays small
// whatever the size of the file.

#include <mupdf/fitz.h>

namespace quillstone::backend {

// Opens `path` for reading; throws MuPDF's error, in `ctx`, when it cannot be opened. The path is
// a C string: MuPDF's errors unwind by longjmp, past the destructor of any temporary.
fz_stream* open_cached_file(fz_context* ctx, const char* path);

} // namespace quillstone::backend
