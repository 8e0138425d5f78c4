// The LaTeX fixture with two booktabs tables and one table ruled with \hline, converted end to
// end through the command line: every table becomes a Table block after its caption, with its
// grid and header row, in the document JSON and in Markdown.

#include "support/cli_runner.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillstone::table {
namespace {

using Grid = std::vector<std::vector<std::string>>;

// The fixture path is joined at compile time from QUILLSTONE_FIXTURES, so the tests depend on
// where the build places the fixtures.
const std::string fixture = std::string(QUILLSTONE_FIXTURES) + "/tables.pdf";

TEST(TablesFixture, JsonHoldsEveryTableAfterItsCaption) {
    const testing::CliOutcome run = testing::run_cli({"convert", "-f", "json", fixture});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);

    std::vector<std::string> captions;
    std::vector<Grid> grids;
    // Holds the text of the block just read, so a table block can be paired with the caption above
    // it; a table that comes first would get an empty caption.
    std::string previous;
    for (const nlohmann::json& block : doc["blocks"]) {
        const std::string kind = block["kind"]["type"];
        if (kind == "table") {
            captions.push_back(previous);
            grids.push_back(block["table"]["rows"].get<Grid>());
            // One header row means the first grid row is the header, which is why the Markdown
            // output puts its separator row right after it.
            EXPECT_EQ(block["table"]["header_rows"], 1);
        }
        // Updated only after the table check, so each table takes the block before it and not its
        // own text.
        previous = block["text"];
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Table 1: Starters and their doubling times.",
                                                  "Table 2: Kitchen temperature by week.",
                                                  "Table 3: Jar volumes."}));
    // ASSERT rather than EXPECT, so the grids[0..2] checks below never index past a shorter
    // vector.
    ASSERT_EQ(grids.size(), 3u);
    EXPECT_EQ(grids[0], (Grid{{"Starter", "Flour fed", "Hours to double"},
                              {"Greta", "coarse rye", "4.5"},
                              {"Bruno", "white wheat", "6.0"},
                              {"Olga", "whole spelt", "5.25"},
                              {"Piet", "coarse rye", "3.75"},
                              {"Wim", "white wheat", "7.0"}}));
    EXPECT_EQ(grids[1], (Grid{{"Week", "Morning", "Noon", "Evening"},
                              {"First", "19.5", "21.0", "20.5"},
                              {"Second", "19.0", "21.5", "20.0"},
                              {"Third", "19.5", "22.0", "20.5"}}));
    EXPECT_EQ(grids[2], (Grid{{"Jar", "Volume in ml", "Height in cm"},
                              {"Greta", "410", "12.0"},
                              {"Bruno", "380", "11.5"},
                              {"Olga", "395", "11.0"}}));
    // The cells left the prose: no paragraph repeats them.
    EXPECT_EQ(run.out.find("\"text\": \"Greta"), std::string::npos);
}

TEST(TablesFixture, MarkdownSetsThemAsPipeTablesBetweenTheProse) {
    const testing::CliOutcome run = testing::run_cli({"convert", "-f", "md", fixture});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& md = run.out;
    // The expected text runs from the italic caption through the pipe table into the next
    // paragraph, so it also checks the blank lines on both sides of the table.
    const std::string jars = "*Table 3: Jar volumes.*\n\n"
                             "| Jar | Volume in ml | Height in cm |\n"
                             "| --- | --- | --- |\n"
                             "| Greta | 410 | 12.0 |\n"
                             "| Bruno | 380 | 11.5 |\n"
                             "| Olga | 395 | 11.0 |\n\n"
                             "Wider jars make a rise";
    // Streaming the whole Markdown output makes a failure show what was produced instead.
    EXPECT_NE(md.find(jars), std::string::npos) << md;
    EXPECT_NE(md.find("| Starter | Flour fed | Hours to double |\n| --- | --- | --- |\n"),
              std::string::npos);
    // Table 2's last row must be followed by a blank line and then prose, so the table ends before
    // the paragraph that follows it.
    EXPECT_NE(md.find("| Third | 19.5 | 22.0 | 20.5 |\n\nThe jars themselves"), std::string::npos);
}

} // namespace
} // namespace quillstone::table
