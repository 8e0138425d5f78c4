/*
 * Builds small PDF files in memory with MuPDF from a PdfSpec, and writes byte strings into a
 * per-process temporary directory. make_pdf walks the spec's pages. It turns each FontSpec into a
 * Type1 or Type3 font dictionary and each ImageSpec into a gray image, adds them as page resources
 * beside the content stream, then serializes the document, encrypting it when either password is
 * set. All MuPDF work runs in one context's fz_try block, and failures become std::runtime_error
 * only after that context is dropped.
 */
#include "support/pdf_builder.hpp"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace quillstone::testing {

namespace {

pdf_obj* type3_font(fz_context* ctx, pdf_document* doc, const FontSpec& f) {
    pdf_obj* font = pdf_add_new_dict(ctx, doc, 8);
    pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
    pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type3));
    pdf_obj* matrix = pdf_dict_put_array(ctx, font, PDF_NAME(FontMatrix), 6);
    for (const float v : {0.001f, 0.0f, 0.0f, 0.001f, 0.0f, 0.0f}) pdf_array_push_real(ctx, matrix, v);
    pdf_obj* bbox = pdf_dict_put_array(ctx, font, PDF_NAME(FontBBox), 4);
    for (const int v : {0, 0, 500, 700}) pdf_array_push_int(ctx, bbox, v);
    // FirstChar and LastChar span the smallest and largest code. Codes {65, 70} give 65..70 and
    // six widths, with the unused codes between also getting 500.
    int first = 255, last = 0;
    for (const int c : f.type3_codes) {
        first = std::min(first, c);
        last = std::max(last, c);
    }
    pdf_dict_put_int(ctx, font, PDF_NAME(FirstChar), first);
    pdf_dict_put_int(ctx, font, PDF_NAME(LastChar), last);
    pdf_obj* widths = pdf_dict_put_array(ctx, font, PDF_NAME(Widths), last - first + 1);
    for (int c = first; c <= last; ++c) pdf_array_push_int(ctx, widths, 500);
    pdf_obj* encoding = pdf_dict_put_dict(ctx, font, PDF_NAME(Encoding), 2);
    pdf_dict_put(ctx, encoding, PDF_NAME(Type), PDF_NAME(Encoding));
    // Differences gets one code-then-name pair per code, so code 65 is named "a65". CharProcs maps
    // that same name to the glyph stream, so both must be built from the same name.
    pdf_obj* diffs = pdf_dict_put_array(ctx, encoding, PDF_NAME(Differences), 2);
    pdf_obj* procs = pdf_dict_put_dict(ctx, font, PDF_NAME(CharProcs), 4);
    // d1 declares the advance and the glyph box before painting, so the rectangle is filled with
    // whatever fill color the text is shown in.
    const std::string glyph = "500 0 0 0 450 700 d1 0 0 450 700 re f";
    for (const int c : f.type3_codes) {
        const std::string name = "a" + std::to_string(c);
        pdf_array_push_int(ctx, diffs, c);
        pdf_array_push_name(ctx, diffs, name.c_str());
        fz_buffer* buf = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(glyph.data()), glyph.size());
        pdf_obj* stream = pdf_add_stream(ctx, doc, buf, nullptr, 0);
        fz_drop_buffer(ctx, buf);
        // The dictionary takes over the stream reference, so no separate drop is needed.
        pdf_dict_puts_drop(ctx, procs, name.c_str(), stream);
    }
    pdf_dict_put_dict(ctx, font, PDF_NAME(Resources), 1);
    return font;
}

pdf_obj* font_object(fz_context* ctx, pdf_document* doc, const FontSpec& f) {
    // Without Type3 codes the font is a standard Type1 named only by BaseFont, with no embedded
    // font program.
    if (!f.type3_codes.empty()) return type3_font(ctx, doc, f);
    pdf_obj* font = pdf_add_new_dict(ctx, doc, 6);
    pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
    pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
    pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), f.base_name.c_str());
    pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
    // The ToUnicode CMap uses a one-byte codespace. Each to_unicode entry is copied verbatim as
    // one bfchar line, and the count before beginbfchar is the number of entries, so each entry
    // must hold exactly one mapping.
    if (!f.to_unicode.empty()) {
        std::string cmap =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CMapName /Test def /CMapType 2 def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n" +
            std::to_string(f.to_unicode.size()) + " beginbfchar\n";
        for (const auto& line : f.to_unicode) cmap += line + "\n";
        cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";
        fz_buffer* buf = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(cmap.data()), cmap.size());
        pdf_obj* stream = pdf_add_stream(ctx, doc, buf, nullptr, 0);
        fz_drop_buffer(ctx, buf);
        pdf_dict_put_drop(ctx, font, PDF_NAME(ToUnicode), stream);
    }
    // A negative descriptor_flags means no FontDescriptor is written; zero still writes one with
    // flags 0.
    if (f.descriptor_flags >= 0) {
        pdf_obj* fd = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, fd, PDF_NAME(Type), PDF_NAME(FontDescriptor));
        pdf_dict_put_name(ctx, fd, PDF_NAME(FontName), f.base_name.c_str());
        pdf_dict_put_int(ctx, fd, PDF_NAME(Flags), f.descriptor_flags);
        pdf_dict_put_drop(ctx, font, PDF_NAME(FontDescriptor), fd);
    }
    return font;
}

pdf_obj* image_object(fz_context* ctx, pdf_document* doc, const ImageSpec& im) {
    // A width by height gray pixmap filled with mid-gray 0x80. Only the image's size and presence
    // matter.
    fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_gray(ctx), im.width, im.height, nullptr, 0);
    fz_clear_pixmap_with_value(ctx, pix, 0x80);
    fz_image* image = fz_new_image_from_pixmap(ctx, pix, nullptr);
    // The pixmap and image handles are released once the image has been added, since the document
    // refers to its own object.
    fz_drop_pixmap(ctx, pix);
    pdf_obj* ref = pdf_add_image(ctx, doc, image);
    fz_drop_image(ctx, image);
    return ref;
}

} // namespace

// Returns the serialized PDF, or throws std::runtime_error carrying MuPDF's message. Every page is
// appended in spec order.
std::string make_pdf(const PdfSpec& layout) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) throw std::runtime_error("no MuPDF context");
    std::string bytes;
    std::string failure;
    pdf_document* doc = nullptr;
    fz_buffer* out_buf = nullptr;
    fz_output* out = nullptr;
    // fz_var keeps these pointers valid in fz_always after a MuPDF error jumps out of fz_try, so
    // the cleanup drops what was actually created.
    fz_var(doc);
    fz_var(out_buf);
    fz_var(out);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        for (const PageSpec& p : layout.pages) {
            pdf_obj* res = pdf_new_dict(ctx, doc, 2);
            pdf_obj* fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 4);
            for (const FontSpec& f : p.fonts)
                pdf_dict_puts_drop(ctx, fonts, f.resource.c_str(), font_object(ctx, doc, f));
            if (!p.images.empty()) {
                pdf_obj* xobj = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 4);
                for (const ImageSpec& im : p.images)
                    pdf_dict_puts_drop(ctx, xobj, im.resource.c_str(), image_object(ctx, doc, im));
            }
            fz_buffer* contents = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(p.content.data()), p.content.size());
            const fz_rect media = fz_make_rect(p.media[0], p.media[1], p.media[2], p.media[3]);
            // The page dictionary refers to res and the content stream, so the local references
            // are dropped right after it is built.
            pdf_obj* page = pdf_add_page(ctx, doc, media, 0, res, contents);
            fz_drop_buffer(ctx, contents);
            pdf_drop_obj(ctx, res);
            pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), media);
            if (p.crop)
                pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox),
                                  fz_make_rect((*p.crop)[0], (*p.crop)[1], (*p.crop)[2],
                                               (*p.crop)[3]));
            // Rotate is written only when non-zero, so unrotated pages carry no Rotate key.
            if (p.rotate != 0) pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), p.rotate);
            // Index -1 appends the page after those already inserted.
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
        }
        pdf_write_options opts = pdf_default_write_options;
        if (!layout.user_password.empty() || !layout.owner_password.empty()) {
            opts.do_encrypt = PDF_ENCRYPT_AES_256;
            // Copies are bounded to one byte short of each buffer, keeping room for the
            // terminating zero.
            std::strncpy(opts.upwd_utf8, layout.user_password.c_str(), sizeof opts.upwd_utf8 - 1);
            std::strncpy(opts.opwd_utf8, layout.owner_password.c_str(), sizeof opts.opwd_utf8 - 1);
            // -1 sets every permission bit, so encryption restricts nothing beyond needing the
            // password.
            opts.permissions = -1;
        }
        out_buf = fz_new_buffer(ctx, 4096);
        out = fz_new_output_with_buffer(ctx, out_buf);
        pdf_write_document(ctx, doc, out, &opts);
        // Closing flushes the output into out_buf before its storage is read.
        fz_close_output(ctx, out);
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, out_buf, &data);
        // The bytes are copied because out_buf is freed in fz_always.
        bytes.assign(reinterpret_cast<const char*>(data), len);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        fz_drop_buffer(ctx, out_buf);
        pdf_drop_document(ctx, doc);
    }
    // The message is copied while the context that owns it still exists.
    fz_catch(ctx) { failure = fz_caught_message(ctx); }
    fz_drop_context(ctx);
    // The throw comes after fz_drop_context, so the context is freed on failure too.
    if (!failure.empty()) throw std::runtime_error("make_pdf: " + failure);
    return bytes;
}

const std::string& temp_dir() {
    // The directory is created once per process, on first use, and named with the process id so
    // concurrent test processes use separate directories.
    static const std::string dir = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("quillstone-tests-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return dir;
}

// Writes bytes to name inside temp_dir, replacing any earlier file of that name, and returns the
// full path.
std::string write_temp(const std::string& bytes, const std::string& name) {
    const std::string path = temp_dir() + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace quillstone::testing
