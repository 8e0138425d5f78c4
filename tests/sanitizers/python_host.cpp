// The Python interpreter as a ThreadSanitizer-instrumented program. Debian's python3 is not
// instrumented, and ThreadSanitizer's runtime cannot be preloaded into it; run from this host
// instead, the interpreter carries the runtime and the extension, built with the same sanitizer,
// resolves its hooks against it. Takes python3's own arguments.

#include <Python.h>

int main(int argc, char** argv) { return Py_BytesMain(argc, argv); }
