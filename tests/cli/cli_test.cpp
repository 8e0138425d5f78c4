/*
 * Tests the command-line front end: its argument grammar, the dump and probe commands, and how
 * failed writes end a run. Most tests build a small PDF with make_pdf, write it to a temporary
 * file and run the tool through run_cli, then check the exit status, stdout and stderr exactly.
 * The grammar test for convert calls parse on a full argument vector instead. The frame tests call
 * run with stub output streams, or start the built executable in a shell pipeline. Exit status 2
 * marks a usage error, 1 a failed run and 0 success.
 */
#include "cli/cli.hpp"

#include "support/cli_runner.hpp"
#include "support/pdf_builder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>

namespace quillstone::cli {
namespace {

using testing::FontSpec;
using testing::make_pdf;
using testing::PageSpec;
using testing::PdfSpec;

using Outcome = testing::CliOutcome;
using testing::run_cli;

// Builds a document of `pages` pages, each drawing "Page i" in F1 at 10 pt, writes it under `name`
// in the temporary directory and returns that path.
std::string text_pdf(const std::string& name, int pages) {
    PdfSpec layout;
    for (int i = 0; i < pages; ++i) {
        PageSpec p;
        p.content = "BT /F1 10 Tf 72 700 Td (Page " + std::to_string(i) + ") Tj ET";
        layout.pages.push_back(p);
    }
    return testing::write_temp(make_pdf(layout), name);
}

// With no arguments the tool prints usage to stderr only and exits 2, so nothing is written to
// stdout.
TEST(CliGrammar, HelpVersionAndUsageErrors) {
    const Outcome none = run_cli({});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.out.empty());
    EXPECT_NE(none.err.find("dump"), std::string::npos);

    const Outcome version = run_cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quillstone 0.2.2\n");
    EXPECT_EQ(run_cli({"-V"}).out, "quillstone 0.2.2\n");

    const Outcome help = run_cli({"convert", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"FORMAT", "GitHub-flavoured Markdown", "FIGURE_DPI", "150",
                             "Reads as telegraphese", "Write to a file instead of stdout"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;

    // Each vector is refused before any file is opened: an unknown command, dump with no input, a
    // non-numeric page, an unknown format, an unknown caveman level, and an unknown option after
    // the input.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"frobnicate"}, {"dump"}, {"dump", "--page", "x", "a.pdf"},
          {"convert", "-f", "docx", "a.pdf"}, {"convert", "--caveman=bogus", "a.pdf"},
          {"probe", "a.pdf", "--nope"}}) {
        const Outcome o = run_cli(bad);
        EXPECT_EQ(o.status, 2) << bad[0];
        EXPECT_FALSE(o.err.empty());
    }
}

TEST(CliGrammar, ConvertOptions) {
    // parse takes the whole argument vector, so the program name and command are put in front. On
    // a parse failure a default Convert is returned, so the checks below fail without
    // dereferencing an empty optional.
    const auto convert_of = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"quillstone", "convert"});
        Parsed p = parse(args);
        EXPECT_TRUE(p.cli.has_value()) << p.err_text;
        return p.cli ? std::get<Convert>(p.cli->command) : Convert{};
    };
    const Convert defaults = convert_of({"a.pdf"});
    EXPECT_EQ(defaults.format, Format::md);
    EXPECT_EQ(defaults.figure_dpi, 150.0f);
    EXPECT_FALSE(defaults.caveman.has_value());
    EXPECT_FALSE(defaults.out.has_value());

    // A bare --caveman followed by a path means light, and the path stays an input.
    const Convert bare = convert_of({"--caveman", "paper.pdf"});
    EXPECT_EQ(bare.caveman, Caveman::light);
    EXPECT_EQ(bare.pdf, (std::vector<std::string>{"paper.pdf"}));
    EXPECT_EQ(convert_of({"a.pdf", "--caveman"}).caveman, Caveman::light);
    EXPECT_EQ(convert_of({"--caveman", "hard", "a.pdf"}).caveman, Caveman::hard);
    EXPECT_EQ(convert_of({"--caveman=hard", "a.pdf"}).caveman, Caveman::hard);

    // Mixes the `--out=o` form with options whose value is the next argument, and checks that
    // several inputs keep their order.
    const Convert full = convert_of({"-f", "typst", "--out=o", "--assets", "as", "--figure-dpi",
                                     "300", "a.pdf", "b.pdf"});
    EXPECT_EQ(full.format, Format::typst);
    EXPECT_EQ(full.out, "o");
    EXPECT_EQ(full.assets, "as");
    EXPECT_EQ(full.figure_dpi, 300.0f);
    EXPECT_EQ(full.pdf, (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST(CliDump, WholeDocumentAndSinglePage) {
    PdfSpec layout;
    PageSpec a;
    a.content = "BT /F1 10 Tf 72 700 Td (A) Tj ET";
    PageSpec b;
    // Only page b declares F2 as Courier. Page a's F1 is reported as Helvetica, so the
    // document-wide font list numbers Courier as 1.
    b.fonts = {FontSpec{"F2", "Courier", {}, -1, {}}};
    b.content = "BT /F2 10 Tf 72 700 Td (B) Tj ET";
    layout.pages = {a, b};
    const std::string path = testing::write_temp(make_pdf(layout), "two-fonts.pdf");

    const Outcome whole = run_cli({"dump", path});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.out.back(), '\n');
    // The first newline is the last byte, so the compact dump is a single line.
    EXPECT_EQ(whole.out.find('\n'), whole.out.size() - 1);  // compact: one line
    const auto doc = nlohmann::json::parse(whole.out);
    EXPECT_EQ(doc["fonts"]["names"], nlohmann::json({"Helvetica", "Courier"}));
    EXPECT_EQ(doc["pages"].size(), 2u);
    EXPECT_EQ(doc["pages"][1]["glyphs"][0]["font"], 1);

    const Outcome one = run_cli({"dump", "--page", "1", "--pretty", path});
    ASSERT_EQ(one.status, 0) << one.err;
    const auto pair = nlohmann::json::parse(one.out);
    ASSERT_TRUE(pair.is_array());
    // The single-page form carries only the fonts that page uses, numbered afresh.
    EXPECT_EQ(pair[0]["names"], nlohmann::json({"Courier"}));
    EXPECT_EQ(pair[1]["index"], 1);
    EXPECT_EQ(pair[1]["glyphs"][0]["font"], 0);
    // The pretty form indents by two spaces, which shows in the opening bytes of the array.
    EXPECT_EQ(one.out.substr(0, 6), "[\n  {\n");
}

TEST(CliDump, Errors) {
    const std::string five = text_pdf("five.pdf", 5);
    // Page 7 of a five-page file fails with status 1 and leaves stdout empty.
    const Outcome out_of_range = run_cli({"dump", "--page", "7", five});
    EXPECT_EQ(out_of_range.status, 1);
    EXPECT_EQ(out_of_range.err, "Error: page 7 is out of range\n");
    EXPECT_TRUE(out_of_range.out.empty());

    const std::string missing = testing::temp_dir() + "/nope.pdf";
    const Outcome whole = run_cli({"dump", missing});
    EXPECT_EQ(whole.status, 1);
    EXPECT_EQ(whole.err, "Error: extracting " + missing + "\n\nCaused by:\n" +
                             "    could not open the document: " + missing +
                             ": io error: No such file or directory (os error 2)\n");

    // The single-page path reports a missing file with a different error chain than the
    // whole-document path above.
    const Outcome page = run_cli({"dump", "--page", "0", missing});
    EXPECT_EQ(page.status, 1);
    EXPECT_EQ(page.err, "Error: failed to read " + missing +
                            ": No such file or directory (os error 2)\n\nCaused by:\n"
                            "    No such file or directory (os error 2)\n");

    const std::string garbage = testing::write_temp("not a pdf at all", "garbage.pdf");
    const Outcome bad = run_cli({"dump", "--page", "0", garbage});
    EXPECT_EQ(bad.status, 1);
    // rfind at position 0 checks only the prefix, so the text the parser adds after "malformed
    // pdf: " is not pinned down.
    EXPECT_EQ(bad.err.rfind("Error: could not open the document: " + garbage + ": malformed pdf: ",
                            0),
              0u)
        << bad.err;
}

TEST(CliDump, ScannedDocumentIsRefused) {
    PdfSpec layout;
    // Pages 0 to 5 draw only an image scaled to the full 612 x 792 page and carry no text. That
    // gives the 6/10 ratio in the refusal message.
    for (int i = 0; i < 10; ++i) {
        PageSpec p;
        if (i < 6) {
            p.images = {testing::ImageSpec{}};
            p.content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
        } else {
            p.content = "BT /F1 10 Tf 72 700 Td (text) Tj ET";
        }
        layout.pages.push_back(p);
    }
    const std::string path = testing::write_temp(make_pdf(layout), "scan.pdf");
    const Outcome o = run_cli({"dump", path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: extracting " + path + "\n\nCaused by:\n    " + path +
                         " looks like a scanned document (6/10 pages have no extractable text); "
                         "quillstone handles born-digital PDFs only\n");
}

TEST(CliProbe, TotalsAndFontRanking) {
    // Thirteen fonts: one glyph more for each later font, except two that tie.
    static const char* names[] = {"Times-Roman", "Times-Bold",  "Times-Italic", "Helvetica",
                                  "Helvetica-Bold", "Helvetica-Oblique", "Courier",
                                  "Courier-Bold", "Courier-Oblique", "Symbol", "ZapfDingbats",
                                  "Times-BoldItalic", "Courier-BoldOblique"};
    PageSpec p;
    p.fonts.clear();
    p.content = "BT 72 700 Td ";
    for (int i = 0; i < 13; ++i) {
        const std::string res = "F" + std::to_string(i);
        p.fonts.push_back(FontSpec{res, names[i], {}, -1, {}});
        const int count = i == 12 ? 12 : i + 1;  // fonts 11 and 12 both draw 12 glyphs
        p.content += "/" + res + " 10 Tf (" + std::string(static_cast<std::size_t>(count), 'x') +
                     ") Tj 0 -12 Td ";
    }
    // The stroked line from (0,0) to (100,0) is the h-rule, the one from (10,10) to (10,300) the
    // v-rule, and the filled rectangle the box.
    p.content += "0 0 m 100 0 l S ET 10 10 m 10 300 l S 50 50 100 100 re f";
    const std::string path = testing::write_temp(make_pdf(PdfSpec{{p}, "", ""}), "fonts.pdf");
    const Outcome o = run_cli({"probe", path});
    ASSERT_EQ(o.status, 0) << o.err;
    // 90 drawn glyphs, and two word spaces synthesised where each of the twelve later lines
    // starts (one closing the run before, one opening the new one), counted with the font of the
    // glyph they precede.
    const std::string expected_head = path + "\n  1 pages, 114 glyphs, 0 images in ";
    EXPECT_EQ(o.out.substr(0, expected_head.size()), expected_head);
    // Fonts 11 and 12 each count 12 + 2 = 14, which is 12.3% of 114. ZapfDingbats counts 11 + 2 =
    // 13, which is 11.4%.
    EXPECT_NE(o.out.find(" ms/page)\n  paths: 1 h-rules, 1 v-rules, 1 boxes, 0 other\n"
                         "  fonts (13 distinct):\n"
                         "         14   12.3%  Courier-BoldOblique\n"
                         "         14   12.3%  Times-BoldItalic\n"
                         "         13   11.4%  ZapfDingbats\n"),
              std::string::npos)
        << o.out;
    // Times-Bold counts 2 + 2 = 4, or 3.5%. Times-Roman, with one glyph and no synthesised space,
    // is the single font left out of the listing and is summed up as "and 1 more".
    EXPECT_NE(o.out.find("          4    3.5%  Times-Bold\n    ... and 1 more\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("Times-Roman"), std::string::npos);
}

// A stream whose reader has gone away.
class ClosedPipe final : public Stream {
  public:
    // Every write fails with EPIPE, so run sees a closed reader on its first output.
    std::optional<IoError> write(std::string_view) override { return IoError::from_errno(EPIPE); }
};

// Fails every write with ENOSPC, as a full disk would.
class FullDisk final : public Stream {
  public:
    std::optional<IoError> write(std::string_view) override {
        return IoError::from_errno(ENOSPC);
    }
};

TEST(CliFrame, BrokenPipeIsQuietButOtherWriteFailuresAreReported) {
    const std::string path = text_pdf("one.pdf", 1);
    std::vector<std::string> args{"quillstone", "dump", path};
    ClosedPipe pipe;
    StringStream err;
    // A broken pipe on stdout ends the run with status 0 and prints nothing to stderr.
    EXPECT_EQ(run(args, pipe, err), 0);
    EXPECT_TRUE(err.data.empty());

    FullDisk disk;
    // err still holds nothing from the first run, so its data is exactly this one message. ENOSPC
    // is reported with its OS error number and status 1.
    EXPECT_EQ(run(args, disk, err), 1);
    EXPECT_EQ(err.data, "Error: No space left on device (os error 28)\n");
}

TEST(CliFrame, NativeExecutableEndsQuietlyWhenItsReaderQuits) {
    // Enough glyphs that the pretty JSON overflows any pipe buffer.
    PageSpec p;
    p.content = "BT /F1 4 Tf 10 780 Td ";
    // Sixty lines of one hundred glyphs give 6000 glyph records.
    for (int line = 0; line < 60; ++line) p.content += "(" + std::string(100, 'w') + ") Tj 0 -12 Td ";
    p.content += "ET";
    const std::string path = testing::write_temp(make_pdf(PdfSpec{{p}, "", ""}), "big.pdf");
    const std::string errfile = testing::temp_dir() + "/pipe.err";
    // With pipefail, the pipeline's status is the tool's status whenever the tool fails. A death
    // by SIGPIPE after head exits would therefore show as nonzero. stderr goes to errfile so that
    // quiet exit can be checked.
    const std::string cmd = std::string("bash -c 'set -o pipefail; \"") + QUILLSTONE_BINARY +
                            "\" dump --pretty \"" + path + "\" 2>\"" + errfile +
                            "\" | head -n 1 >/dev/null'";
    const int status = std::system(cmd.c_str());
    // WIFEXITED rules out bash itself being killed by a signal, before its exit code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    FILE* f = std::fopen(errfile.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // An immediate EOF means the tool wrote nothing to stderr.
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
}

} // namespace
} // namespace quillstone::cli
