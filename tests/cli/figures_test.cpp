// Figures on the command line: the per-page listing of `probe --pages`, and `convert` writing
// figure images and linking them.

#include "cli/commands.hpp"
#include "support/cli_runner.hpp"
#include "support/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillstone::cli {
namespace {

namespace fs = std::filesystem;
using testing::make_pdf;
using testing::PageSpec;
using testing::PdfSpec;
using testing::run_cli;

// Page 0: a line of text, a 300 x 200 point image and, below it, a bar chart of eight filled
// boxes. Page 1: empty.
std::string figures_pdf(const std::string& name) {
    PageSpec figures;
    figures.images = {testing::ImageSpec{"Im1", 4, 4}};
    figures.content = "BT /F1 10 Tf 72 740 Td (Results) Tj ET q 300 0 0 200 100 400 cm /Im1 Do Q";
    for (int i = 0; i < 8; ++i)
        figures.content += " " + std::to_string(100 + 30 * i) + " 100 20 100 re f";
    figures.content += " BT /F1 10 Tf 100 380 Td (Figure 1: An image.) Tj ET";
    return testing::write_temp(make_pdf(PdfSpec{{figures, PageSpec{}}, "", ""}), name);
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(CliProbePages, PageLinesAndFigureLines) {
    const std::string path = figures_pdf("probe-pages.pdf");
    const auto o = run_cli({"probe", "--pages", path});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto at = o.out.find("  per page:\n");
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_EQ(
        o.out.substr(at),
        "  per page:\n"
        // 26 drawn glyphs and the two word spaces where the second text object starts a new run.
        "      0:    28 glyphs    8 paths   1 images  612x792pt rot=0  2 lines  gutters=[]\n"
        "         figure 100,192..400,392  12% of page  1 images 0 paths\n"
        "         figure 100,592..330,692  5% of page  0 images 8 paths\n"
        "      1:     0 glyphs    0 paths   0 images  612x792pt rot=0  0 lines  gutters=[]\n");

    // Without --pages only the totals are written.
    const auto totals = run_cli({"probe", path});
    EXPECT_EQ(totals.out.find("per page"), std::string::npos);
}

TEST(CliProbePages, GutterEdgesRoundHalfAwayFromZero) {
    using layout::columns::Gutter;
    EXPECT_EQ(gutter_list({}), "[]");
    const std::vector<Gutter> gutters{{290.5f, 302.5f}, {-0.4f, -1.5f}, {10.49f, 20.51f}};
    EXPECT_EQ(gutter_list(gutters), "[(291, 303), (0, -2), (10, 21)]");

    // A real two-column page lists its gutter in that form.
    const auto o =
        run_cli({"probe", "--pages", std::string(QUILLSTONE_FIXTURES) + "/two-column.pdf"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("  gutters=[("), std::string::npos) << o.out;
}

TEST(CliProbePages, RotatedPageShowsItsDisplayedSize) {
    const auto o =
        run_cli({"probe", "--pages", std::string(QUILLSTONE_FIXTURES) + "/landscape.pdf"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Page 1 is turned a quarter: its size is the displayed one.
    const auto at = o.out.find("\n      1: ");
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  792x612pt rot=90  ", at), std::string::npos) << o.out;
}

TEST(CliConvertFigures, ImagesGoNextToEachOutput) {
    const fs::path dir = fs::path(testing::temp_dir()) / "cli-figures";
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    const std::string x = (dir / "a" / "x.pdf").string();
    fs::copy_file(figures_pdf("cli-figures-x.pdf"), x);
    const std::string y = (dir / "a" / "y.pdf").string();
    fs::copy_file(figures_pdf("cli-figures-y.pdf"), y);

    const auto o = run_cli({"convert", "--out", (dir / "out").string(), x, y});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* stem : {"x", "y"}) {
        const fs::path assets = dir / "out" / (std::string(stem) + "_assets");
        EXPECT_TRUE(fs::is_regular_file(assets / "figure-001.png")) << stem;
        EXPECT_TRUE(fs::is_regular_file(assets / "figure-002.png")) << stem;
        EXPECT_FALSE(fs::exists(assets / "figure-003.png")) << stem;
        EXPECT_NE(slurp(dir / "out" / (std::string(stem) + ".md"))
                      .find("(" + std::string(stem) + "_assets/figure-001.png)"),
                  std::string::npos)
            << stem;
    }

    // A single file without --assets writes no image anywhere.
    const fs::path single = dir / "single";
    fs::create_directories(single);
    const auto plain = run_cli({"convert", "--out", (single / "result.md").string(), x});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(single), fs::directory_iterator()), 1);
}

TEST(CliConvertFigures, ResolutionMustBeAPositiveNumber) {
    for (const char* dpi : {"0", "-72", "nan", "NaN", "inf", "-inf"}) {
        const auto o = run_cli({"convert", std::string("--figure-dpi=") + dpi, "a.pdf"});
        EXPECT_EQ(o.status, 2) << dpi;
        EXPECT_NE(o.err.find("positive number of dots per inch"), std::string::npos)
            << dpi << ": " << o.err;
    }
    EXPECT_EQ(run_cli({"convert", "--figure-dpi", "lots", "a.pdf"}).status, 2);
}

TEST(CliConvertFigures, AnUnwritableImageEndsTheConversion) {
    const fs::path dir = fs::path(testing::temp_dir()) / "cli-figures-unwritable";
    fs::remove_all(dir);
    // The first image's name is taken by a directory.
    fs::create_directories(dir / "figure-001.png");
    const std::string pdf = figures_pdf("cli-figures-unwritable.pdf");
    const auto o = run_cli({"convert", "--assets", dir.string(), pdf});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: converting " + pdf + "\n\nCaused by:\n    0: failed to read " +
                         (dir / "figure-001.png").string() +
                         ": Is a directory (os error 21)\n    1: Is a directory (os error 21)\n")
        << o.err;
}

} // namespace
} // namespace quillstone::cli
