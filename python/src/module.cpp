// The CPython extension `_quillstone`, on the stable ABI so one build serves every Python 3.8+.
// Every function checks its arguments, releases the interpreter lock for the whole of its work,
// and turns the system's errors into Python exceptions. No C++ exception crosses into Python.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "backend/pdf.hpp"
#include "cli/cli.hpp"
#include "doc/json.hpp"
#include "emit/markdown.hpp"
#include "emit/text.hpp"
#include "emit/typst.hpp"
#include "ir/page_json.hpp"
#include "pipeline/convert.hpp"
#include "pipeline/extract.hpp"
#include "pipeline/parallel.hpp"
#include "pipeline/inspect.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using quillstone::Error;
using quillstone::ErrorKind;
using quillstone::compress::Caveman;

// Published as the module's __version__ by exec_module.
constexpr const char* module_version = "0.2.2";

// Created with the module and kept for its lifetime.
PyObject* scanned_document_type = nullptr;

// Releases the interpreter lock for a scope and takes it back on every way out.
class WithoutGil {
  public:
    // PyEval_SaveThread releases the lock and returns this thread's state. The destructor restores
    // that state, so a return or an exception inside the scope still leaves the lock held again on
    // the way out.
    WithoutGil() : state_(PyEval_SaveThread()) {}
    ~WithoutGil() { PyEval_RestoreThread(state_); }
    // Copying is deleted so that exactly one object restores the saved state, exactly once.
    WithoutGil(const WithoutGil&) = delete;
    WithoutGil& operator=(const WithoutGil&) = delete;

  private:
    PyThreadState* state_;
};

// Maps an Error kind to an exception class. Io becomes OSError, Scanned becomes the module's
// ScannedDocument (a ValueError subclass), and every other kind becomes a plain ValueError. It
// always returns nullptr, so a caller can return its result directly.
PyObject* raise(const Error& error) {
    PyObject* type = PyExc_ValueError;
    if (error.kind == ErrorKind::Io) type = PyExc_OSError;
    if (error.kind == ErrorKind::Scanned) type = scanned_document_type;
    PyErr_SetString(type, error.message().c_str());
    return nullptr;
}

PyObject* to_str(const std::string& s) {
    // "replace" turns invalid UTF-8 into U+FFFD instead of raising, so one malformed byte in a
    // rendering never fails the whole call. It returns null with an error set only when Python
    // itself fails.
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// The name of an object's type; the limited API hides tp_name, but __name__ is always there.
std::string type_name(PyObject* obj) {
    // Py_TYPE gives a borrowed reference. GetAttrString returns a new reference or null, and the
    // Py_XDECREF below releases it either way.
    PyObject* name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__name__");
    std::string out = "object";
    if (name && PyUnicode_Check(name)) {
        if (PyObject* bytes = PyUnicode_AsUTF8String(name)) {
            out = PyBytes_AsString(bytes);
            Py_DECREF(bytes);
        }
    }
    Py_XDECREF(name);
    // Any error from the lookup is discarded, so the "object" fallback comes back with nothing
    // pending. Callers evaluate this while composing a TypeError, before PyErr_Format sets it, so
    // the clear never wipes their own error.
    PyErr_Clear();
    return out;
}

// The UTF-8 bytes of a str; nullopt with TypeError set when `obj` is not one.
std::optional<std::string> utf8_of(PyObject* obj, const char* name) {
    // Only str is accepted. Bytes, path-like objects and None all get a TypeError naming the
    // argument and the given type, e.g. "argument 'path' must be str, not bytes".
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "argument '%s' must be str, not %s", name,
                     type_name(obj).c_str());
        return std::nullopt;
    }
    // PyUnicode_AsUTF8AndSize is not in the 3.8 stable ABI; the bytes object is.
    PyObject* bytes = PyUnicode_AsUTF8String(obj);
    // A null here already carries Python's encoding error, as for a str holding lone surrogates,
    // which UTF-8 cannot encode.
    if (!bytes) return std::nullopt;
    char* data = nullptr;
    Py_ssize_t size = 0;
    std::optional<std::string> out;
    // The pointer points into the bytes object, so its contents are copied into the std::string
    // before the reference is dropped.
    if (PyBytes_AsStringAndSize(bytes, &data, &size) == 0)
        out = std::string(data, static_cast<std::size_t>(size));
    Py_DECREF(bytes);
    return out;
}

// The given level shown in double quotes with backslash escapes, as in the error message.
std::string quoted(const std::string& text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Quotes and backslashes get a backslash, so the text a"b is shown as "a\"b".
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7f) {
            out += "\\u{";
            if (u >= 0x10) out += hex[u >> 4];
            out += hex[u & 0xF];
            out += '}';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// ok false means a Python exception is already set and the caller must return nullptr. ok true
// with an empty level means no compression.
struct CavemanArg {
    bool ok = true;
    std::optional<Caveman> level;
};

CavemanArg caveman_level(PyObject* obj) {
    // A missing argument, None, "off" and "none" all mean no compression, and all count as
    // success.
    if (!obj || obj == Py_None) return {};
    auto text = utf8_of(obj, "caveman");
    if (!text) return {false, {}};
    if (*text == "off" || *text == "none") return {};
    if (*text == "light") return {true, Caveman::light};
    if (*text == "hard") return {true, Caveman::hard};
    // Matching is case-sensitive. caveman="Hard" raises ValueError: unknown caveman level "Hard";
    // expected "off", "light" or "hard".
    const std::string message = "unknown caveman level " + quoted(*text) +
                                "; expected \"off\", \"light\" or \"hard\"";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return {false, {}};
}

// Selects which writer convert runs. MarkdownAndJson runs two writers on the same converted
// document.
enum class Render { Markdown, Typst, Text, Json, MarkdownAndJson };

// Runs `work` with the interpreter lock released. An error it returns becomes the matching Python
// exception and a C++ exception escaping it a RuntimeError naming the activity; either way the
// result is false and the caller returns nullptr.
template <class Work>
bool run_unlocked(const char* activity, Work&& work) {
    // Both outcomes are only recorded inside the unlocked block. Python's error functions need the
    // lock, so they run after the block closes and WithoutGil has taken the lock back.
    std::optional<Error> failure;
    std::exception_ptr crash;
    {
        WithoutGil unlocked;
        // work runs without the lock and so must not touch Python objects. It returns an optional
        // Error, where an empty value means success.
        try {
            failure = work();
        } catch (...) {
            crash = std::current_exception();
        }
    }
    if (crash) {
        // The caught exception is not inspected. Only the activity reaches Python, e.g. "internal
        // error during rendering".
        PyErr_Format(PyExc_RuntimeError, "internal error during %s", activity);
        return false;
    }
    if (failure) {
        raise(*failure);
        return false;
    }
    return true;
}

PyObject* convert(PyObject* args, PyObject* kwargs, Render render) {
    static const char* keywords[] = {"path", "caveman", nullptr};
    PyObject* path_obj = nullptr;
    PyObject* caveman_obj = nullptr;
    // "O|O" makes path required and caveman optional, both as borrowed objects. The helpers below
    // type-check them, so a non-str gets their message rather than the parser's.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O", const_cast<char**>(keywords), &path_obj,
                                     &caveman_obj))
        return nullptr;
    const auto path = utf8_of(path_obj, "path");
    if (!path) return nullptr;
    const CavemanArg level = caveman_level(caveman_obj);
    if (!level.ok) return nullptr;

    quillstone::pipeline::ConvertOptions options;
    // The same figure resolution that convert_file and inspect_json default to.
    options.figure_dpi = 150.0f;
    options.caveman = level.level;

    // Filled inside the unlocked work and read only after it, once the lock is back. second is
    // used only by MarkdownAndJson.
    std::string first, second;
    const bool done = run_unlocked("conversion", [&]() -> std::optional<Error> {
        auto document = quillstone::pipeline::convert_with(*path, options);
        if (!document) {
            return document.error();
        } else {
            const auto& d = document.value();
            switch (render) {
            case Render::Markdown:
                first = quillstone::emit::markdown::render(d);
                break;
            case Render::Typst:
                first = quillstone::emit::typst::render(d);
                break;
            case Render::Text:
                first = quillstone::emit::text::render(d);
                break;
            case Render::Json:
                first = quillstone::doc::to_json(d, quillstone::json::Layout::Compact);
                break;
            case Render::MarkdownAndJson:
                // Both strings come from the one converted document, so the pair reflects a single
                // pipeline run.
                second = quillstone::doc::to_json(d, quillstone::json::Layout::Compact);
                first = quillstone::emit::markdown::render(d);
                break;
            }
        }
        return std::nullopt;
    });
    if (!done) return nullptr;
    // A single format returns one str. MarkdownAndJson returns a (markdown, json) tuple.
    if (render != Render::MarkdownAndJson) return to_str(first);
    PyObject* md = to_str(first);
    if (!md) return nullptr;
    PyObject* js = to_str(second);
    // Each failure path drops the references already made, so a partial result does not leak.
    if (!js) {
        Py_DECREF(md);
        return nullptr;
    }
    PyObject* pair = PyTuple_New(2);
    if (!pair) {
        Py_DECREF(md);
        Py_DECREF(js);
        return nullptr;
    }
    // PyTuple_SetItem takes over md and js, so afterwards only pair holds them.
    PyTuple_SetItem(pair, 0, md);  // steals the references
    PyTuple_SetItem(pair, 1, js);
    return pair;
}

// The five entry points differ only in the Render they pass. The unused first parameter is the
// module object.
PyObject* to_markdown(PyObject*, PyObject* args, PyObject* kwargs) {
    return convert(args, kwargs, Render::Markdown);
}
PyObject* to_typst(PyObject*, PyObject* args, PyObject* kwargs) {
    return convert(args, kwargs, Render::Typst);
}
PyObject* to_text(PyObject*, PyObject* args, PyObject* kwargs) {
    return convert(args, kwargs, Render::Text);
}
PyObject* to_json(PyObject*, PyObject* args, PyObject* kwargs) {
    return convert(args, kwargs, Render::Json);
}
PyObject* convert_json(PyObject*, PyObject* args, PyObject* kwargs) {
    return convert(args, kwargs, Render::MarkdownAndJson);
}

// The bytes `quillstone convert -f FORMAT` writes for a document, so that a batch run and the
// command line produce identical files.
std::optional<std::string> render_as(const quillstone::doc::Document& d,
                                     const std::string& format) {
    // Only JSON gains a trailing newline; the other writers' output is returned unchanged. Any
    // name other than these four yields nullopt.
    if (format == "md") return quillstone::emit::markdown::render(d);
    if (format == "json")
        return quillstone::doc::to_json(d, quillstone::json::Layout::Pretty) + "\n";
    if (format == "typst") return quillstone::emit::typst::render(d);
    if (format == "text") return quillstone::emit::text::render(d);
    return std::nullopt;
}

// One file as the command line converts it, plus its page count, which batch runs report. The
// document is opened and extracted here rather than through convert_with only to learn that count.
PyObject* convert_file(PyObject*, PyObject* args, PyObject* kwargs) {
    // "O|OOOd" makes only path required. figure_dpi arrives as a C double defaulting to 150.0, and
    // the other arguments as borrowed objects, or null when omitted.
    static const char* keywords[] = {"path", "format", "caveman", "assets", "figure_dpi", nullptr};
    PyObject* path_obj = nullptr;
    PyObject* format_obj = nullptr;
    PyObject* caveman_obj = nullptr;
    PyObject* assets_obj = nullptr;
    double figure_dpi = 150.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOd", const_cast<char**>(keywords),
                                     &path_obj, &format_obj, &caveman_obj, &assets_obj,
                                     &figure_dpi))
        return nullptr;
    const auto path = utf8_of(path_obj, "path");
    if (!path) return nullptr;
    std::string format = "md";
    if (format_obj && format_obj != Py_None) {
        auto text = utf8_of(format_obj, "format");
        if (!text) return nullptr;
        format = *text;
    }
    // Checked before any work, so render_as later always finds a writer for this format and its
    // result can be dereferenced without a test.
    if (format != "md" && format != "json" && format != "typst" && format != "text") {
        const std::string message = "unknown format " + quoted(format) +
                                    "; expected \"md\", \"json\", \"typst\" or \"text\"";
        PyErr_SetString(PyExc_ValueError, message.c_str());
        return nullptr;
    }
    const CavemanArg level = caveman_level(caveman_obj);
    if (!level.ok) return nullptr;
    // Stays empty when assets is omitted or None, and is passed into the options as it is.
    std::optional<std::string> assets;
    if (assets_obj && assets_obj != Py_None) {
        assets = utf8_of(assets_obj, "assets");
        if (!assets) return nullptr;
    }

    quillstone::pipeline::ConvertOptions options;
    options.figure_dpi = static_cast<float>(figure_dpi);
    options.caveman = level.level;
    options.assets = assets;

    std::string out;
    std::size_t pages = 0;
    const bool done = run_unlocked("conversion", [&]() -> std::optional<Error> {
        // Follows convert_with's order: start the task pool, open the file, extract every page,
        // release the reader's caches, then run the stages.
        quillstone::pipeline::start_pool();
        auto backend = quillstone::backend::PdfBackend::open_with_password(*path);
        if (!backend) {
            return backend.error();
        } else if (auto raw = quillstone::pipeline::extract_from(**backend, *path); !raw) {
            return raw.error();
        } else {
            // The page count is read before raw is moved into convert_extracted, after which raw
            // can no longer be relied on to hold the pages.
            pages = raw->pages.size();
            (*backend)->release_caches();
            auto document = quillstone::pipeline::convert_extracted(std::move(*raw), **backend, options);
            // An error from the stages returns before anything is rendered, so out stays empty and
            // only the exception reaches Python.
            if (!document)
                return document.error();
            else
                out = *render_as(*document, format);
        }
        return std::nullopt;
    });
    if (!done) return nullptr;
    PyObject* text = to_str(out);
    if (!text) return nullptr;
    // "(Nn)" builds a (text, page count) tuple. N hands text's own reference to the tuple rather
    // than adding one.
    return Py_BuildValue("(Nn)", text, static_cast<Py_ssize_t>(pages));
}

// The single `path` argument of the functions that take nothing else, as UTF-8; nothing (with
// the Python error set) when it is missing or not a string.
std::optional<std::string> path_argument(PyObject* args, PyObject* kwargs) {
    // A single required argument, given by position or as path=.
    static const char* keywords[] = {"path", nullptr};
    PyObject* path_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O", const_cast<char**>(keywords), &path_obj))
        return std::nullopt;
    return utf8_of(path_obj, "path");
}

// Returns the page primitives as extracted, before any stage interprets them, in compact JSON.
PyObject* extract_json(PyObject*, PyObject* args, PyObject* kwargs) {
    const auto path = path_argument(args, kwargs);
    if (!path) return nullptr;

    std::string out;
    const bool done = run_unlocked("extraction", [&]() -> std::optional<Error> {
        auto backend = quillstone::backend::PdfBackend::open_with_password(*path);
        if (!backend) {
            return backend.error();
        } else {
            auto doc = quillstone::pipeline::extract_from(**backend, *path);
            if (!doc)
                return doc.error();
            else
                out = quillstone::ir::doc_to_json(*doc, quillstone::json::Layout::Compact);
        }
        return std::nullopt;
    });
    if (!done) return nullptr;
    return to_str(out);
}

// Takes no caveman option. The inspection runs with default options plus the same 150 dpi figure
// resolution.
PyObject* inspect_json(PyObject*, PyObject* args, PyObject* kwargs) {
    const auto path = path_argument(args, kwargs);
    if (!path) return nullptr;

    std::string out;
    const bool done = run_unlocked("conversion", [&]() -> std::optional<Error> {
        quillstone::pipeline::ConvertOptions options;
        options.figure_dpi = 150.0f;
        auto inspection = quillstone::pipeline::inspect_with(*path, options);
        if (!inspection)
            return inspection.error();
        else
            out = quillstone::pipeline::inspection_json(*inspection,
                                                        quillstone::json::Layout::Compact);
        return std::nullopt;
    });
    if (!done) return nullptr;
    return to_str(out);
}

// Renders below a few dots per inch show nothing; above a few hundred a page outgrows the
// reader's memory ceiling long before it shows more.
constexpr double min_render_dpi = 9.0;
constexpr double max_render_dpi = 600.0;

PyObject* render_page(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", "page", "dpi", nullptr};
    PyObject* path_obj = nullptr;
    Py_ssize_t index = 0;
    // At the default 100 dpi, a 612-point-wide page renders 612 × 100 / 72 = 850 pixels wide,
    // following the docstring's dpi / 72 pixels per point.
    double dpi = 100.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "On|d", const_cast<char**>(keywords), &path_obj,
                                     &index, &dpi))
        return nullptr;
    const auto path = utf8_of(path_obj, "path");
    if (!path) return nullptr;
    // Written as a negated conjunction so that NaN, for which both comparisons are false, is
    // rejected too. The bounds 9 and 600 are themselves accepted.
    if (!(dpi >= min_render_dpi && dpi <= max_render_dpi)) {
        PyErr_Format(PyExc_ValueError, "dpi must be between %d and %d",
                     static_cast<int>(min_render_dpi), static_cast<int>(max_render_dpi));
        return nullptr;
    }
    // "n" parses a signed Py_ssize_t, so the sign is checked here before the cast to size_t below.
    // A page past the end is left for pipeline::render_page to report.
    if (index < 0) {
        PyErr_SetString(PyExc_ValueError, "page must not be negative");
        return nullptr;
    }

    std::string png;
    const bool done = run_unlocked("rendering", [&]() -> std::optional<Error> {
        auto backend = quillstone::backend::PdfBackend::open_with_password(*path);
        if (!backend) {
            return backend.error();
        } else {
            auto rendered = quillstone::pipeline::render_page(
                **backend, static_cast<std::size_t>(index), static_cast<float>(dpi));
            if (!rendered)
                return rendered.error();
            else
                png = std::move(rendered).value();
        }
        return std::nullopt;
    });
    if (!done) return nullptr;
    // The PNG goes back as bytes, not str, since it is binary data.
    return PyBytes_FromStringAndSize(png.data(), static_cast<Py_ssize_t>(png.size()));
}

PyObject* run_cli(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"args", nullptr};
    PyObject* seq = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O", const_cast<char**>(keywords), &seq))
        return nullptr;
    // A str is itself a sequence of one-character strings, so it is refused explicitly. Otherwise
    // "convert" would become seven one-letter arguments.
    if (PyUnicode_Check(seq) || !PySequence_Check(seq)) {
        PyErr_Format(PyExc_TypeError, "argument 'args' must be a sequence of str, not %s",
                     type_name(seq).c_str());
        return nullptr;
    }
    const Py_ssize_t n = PySequence_Size(seq);
    if (n < 0) return nullptr;
    std::vector<std::string> argv;
    argv.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_GetItem(seq, i);
        // PySequence_GetItem returns a new reference, released as soon as the UTF-8 copy exists.
        if (!item) return nullptr;
        auto text = utf8_of(item, "args");
        Py_DECREF(item);
        if (!text) return nullptr;
        argv.push_back(std::move(*text));
    }
    int status = 1;
    {
        // argv is already copied into C++ strings, so the whole command can run without the
        // interpreter lock.
        WithoutGil unlocked;
        // Straight to the process's descriptors: the interpreter's stream objects are not ours.
        quillstone::cli::FdStream out(1), err(2);
        status = quillstone::cli::run(argv, out, err);
    }
    // The CLI's exit status comes back as a Python int. It stays 1 only if cli::run never assigns
    // it.
    return PyLong_FromLong(status);
}

// Adjacent string literals join at compile time, so this text is appended to the to_markdown
// docstring in the table below.
#define CONVERT_DOC_TAIL                                                                          \
    "`caveman` strips grammatical scaffolding for models that charge by the\n"                    \
    "token: `\"off\"`, `\"light\"` (articles, copulas, stock phrases) or `\"hard\"`\n"            \
    "(also prepositions, pronouns and filler, for about a quarter fewer words).\n"                \
    "It is exposed here because the callers that care about token cost are the\n"                 \
    "scripting ones, which is the whole reason this binding exists."

// Each docstring opens with "name(signature)\n--\n\n", the form CPython reads into
// __text_signature__. The cast goes through void(*)() because these three-argument functions do
// not have PyCFunction's type, and METH_KEYWORDS makes Python pass the keyword dict. The all-null
// entry ends the table.
PyMethodDef methods[] = {
    {"to_markdown", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(to_markdown)),
     METH_VARARGS | METH_KEYWORDS,
     "to_markdown(path, caveman=None)\n--\n\nConverts a PDF to Markdown.\n\n" CONVERT_DOC_TAIL},
    {"convert_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(convert_json)),
     METH_VARARGS | METH_KEYWORDS,
     "convert_json(path, caveman=None)\n--\n\n"
     "Converts a PDF once, returning its Markdown and its document model as JSON.\n\n"
     "Both renderings come from a single pipeline run. Callers that want the structure *and* "
     "the\nprose \xe2\x80\x94 which is most of them \xe2\x80\x94 were otherwise converting the "
     "same PDF twice, paying for the\nwhole pipeline to get two views of one result."},
    {"convert_file", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(convert_file)),
     METH_VARARGS | METH_KEYWORDS,
     "convert_file(path, format=\"md\", caveman=None, assets=None, figure_dpi=150.0)\n--\n\n"
     "Converts a PDF exactly as `quillstone convert -f FORMAT` does, returning the\n"
     "text and the number of pages.\n\n"
     "`format` is \"md\", \"json\", \"typst\" or \"text\"; `assets` is the directory\n"
     "figure and equation images are written to (none when absent)."},
    {"extract_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(extract_json)),
     METH_VARARGS | METH_KEYWORDS,
     "extract_json(path)\n--\n\n"
     "Extracts page primitives without interpreting them, as JSON. For diagnostics."},
    {"to_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(to_json)),
     METH_VARARGS | METH_KEYWORDS,
     "to_json(path, caveman=None)\n--\n\n"
     "Converts a PDF to the document model, as JSON.\n\n"
     "The Python wrapper parses the result into a dict. Handing JSON across the\n"
     "boundary keeps this binding free of a bridge from the serializer to Python\n"
     "objects, and parsing it costs nothing next to the conversion itself.\n\n"
     "Takes `caveman` for the same reason `to_markdown` does, and so that a\n"
     "caller inspecting the document model sees the same text the Markdown\n"
     "rendering would carry."},
    {"to_text", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(to_text)),
     METH_VARARGS | METH_KEYWORDS,
     "to_text(path, caveman=None)\n--\n\nConverts a PDF to plain text, for indexing and search."},
    {"_run_cli", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run_cli)),
     METH_VARARGS | METH_KEYWORDS,
     "_run_cli(args)\n--\n\nRun the same CLI as the native executable, returning its exit "
     "status."},
    {"to_typst", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(to_typst)),
     METH_VARARGS | METH_KEYWORDS,
     "to_typst(path, caveman=None)\n--\n\nConverts a PDF to Typst markup."},
    {"inspect_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(inspect_json)),
     METH_VARARGS | METH_KEYWORDS,
     "inspect_json(path)\n--\n\n"
     "Converts a PDF and returns, as JSON, the document model, each block's Markdown, and per\n"
     "page what the converter removed as running heads, its column bands and figure regions.\n"
     "For the inspection page."},
    {"render_page", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(render_page)),
     METH_VARARGS | METH_KEYWORDS,
     "render_page(path, page, dpi=100.0)\n--\n\n"
     "Renders one whole page (zero-based) as PNG bytes, in the coordinates of the document\n"
     "model: a point of a block's bbox lies at dpi / 72 pixels per point."},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) {
    if (PyModule_AddStringConstant(module, "__version__", module_version) < 0) return -1;
    // The type is created the first time any module object is executed and reused after that, so
    // every module object exposes the same class.
    if (!scanned_document_type) {
        scanned_document_type = PyErr_NewExceptionWithDoc(
            "_quillstone.ScannedDocument",
            "The PDF is image-only, which this pipeline does not handle.", PyExc_ValueError,
            nullptr);
        if (!scanned_document_type) return -1;
    }
    // PyModule_AddObject takes over a reference only on success. The extra reference keeps the
    // global alive and is given back here if adding fails.
    Py_INCREF(scanned_document_type);
    if (PyModule_AddObject(module, "ScannedDocument", scanned_document_type) < 0) {
        Py_DECREF(scanned_document_type);
        return -1;
    }
    return 0;
}

// Multi-phase initialisation: Python creates the module object and then runs exec_module on it.
// The zero entry ends the list.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

// A state size of 0 means module objects carry no per-module state. The exception type lives in
// the global above instead.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_quillstone",
    "Converts born-digital scientific PDFs to Markdown, Typst, plain text or a JSON document "
    "model.",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

// Returns the definition itself rather than a module. Python then builds the module and runs the
// exec slot.
PyMODINIT_FUNC PyInit__quillstone(void) { return PyModuleDef_Init(&module_def); }
