/*
 * Turns a finished document into Markdown text. Both `render` and `render_mapped` walk the blocks
 * in order through `write_block`, which picks a writer by block kind and appends a blank line
 * after each block; `finish_output` then settles how the text ends. `render_mapped` also records
 * where each block's bytes begin and end, and corrects those spans after finishing. `escape`,
 * `cell`, `write_row` and `strip_marker` are the shared text helpers, and `escape` only ever
 * touches a block's first non-blank character.
 */
#include "emit/markdown.hpp"
#include "emit/output.hpp"
#include "doc/markers.hpp"

#include "text/chars.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace quillstone::emit::markdown {

namespace {

namespace chars = quillstone::text::chars;

// A longer first token is more likely a word than a marker such as "1.", "(iv)" or "[12]".
constexpr std::size_t max_marker_bytes = 6;

void write_heading(std::string& out, std::uint8_t level, std::string_view text) {
    // The title alone owns a single "#"; headings start one level below it.
    const auto marks = static_cast<std::size_t>(std::clamp<std::uint8_t>(level, 1, 5)) + 1;
    out.append(marks, '#');
    out += ' ';
    out += escape(text);
}

void write_figure(std::string& out, const doc::Block& block) {
    if (block.asset) {
        // Brackets would end the alt text early.
        std::string alt;
        for (const char c : block.text)
            if (c != '[' && c != ']')
                alt += c;
        out += "![";
        // Trimming comes after the brackets are removed, so blanks left next to a removed bracket
        // go too.
        out += chars::trim(alt);
        out += "](";
        out += *block.asset;
        out += ')';
    } else if (block.text.empty()) {
        // Neither an image nor text: a placeholder keeps the block visible.
        out += "*[figure]*";
    } else {
        out += '*';
        out += escape(block.text);
        out += '*';
    }
}

void write_equation(std::string& out, const doc::Block& block) {
    if (block.asset) {
        // A rasterised equation was judged unreliable as LaTeX, so the image wins.
        out += "![equation](";
        out += *block.asset;
        out += ')';
    } else if (block.math) {
        out += "$$\n";
        out += block.math->latex;
        // The equation number goes inside the display math as a tag, before the closing "$$".
        if (block.math->number) {
            out += " \\tag{";
            out += *block.math->number;
            out += '}';
        }
        out += "\n$$";
    } else {
        out += escape(block.text);
    }
}

void write_table(std::string& out, const doc::Block& block) {
    if (!block.table) {
        out += "*[table]*";
        return;
    }
    const auto& rows = block.table->rows;
    const std::size_t ncols = block.table->column_count();
    // With no columns nothing is written, and the block is left as just its separator.
    if (ncols == 0)
        return;

    // A pipe table has exactly one header row, so several header rows merge column by column.
    const std::size_t header_rows = std::min(block.table->header_rows, rows.size());
    std::vector<std::string> header(ncols);
    for (std::size_t r = 0; r < header_rows; ++r) {
        // Rows are indexed against `header` and `cells`, both sized to `column_count()`, so no row
        // may be wider than that.
        for (std::size_t j = 0; j < rows[r].size(); ++j) {
            if (rows[r][j].empty())
                continue;
            // Non-empty pieces join with one space: "Total" over "2020" gives the header "Total
            // 2020".
            if (!header[j].empty())
                header[j] += ' ';
            header[j] += cell(rows[r][j]);
        }
    }
    write_row(out, header);
    out += '|';
    for (std::size_t j = 0; j < ncols; ++j)
        out += " --- |";
    out += '\n';

    std::vector<std::string> cells;
    for (std::size_t r = header_rows; r < rows.size(); ++r) {
        // Short rows are padded with empty cells so every row has `ncols` columns.
        cells.assign(ncols, std::string());
        for (std::size_t j = 0; j < rows[r].size(); ++j)
            cells[j] = cell(rows[r][j]);
        write_row(out, cells);
    }
    out.pop_back(); // the block separator follows
}

void write_block(std::string& out, const doc::Block& block) {
    using doc::BlockKind;
    switch (block.kind) {
    case BlockKind::Title:
        out += "# ";
        out += escape(block.text);
        break;
    case BlockKind::Heading:
        write_heading(out, block.level, block.text);
        break;
    case BlockKind::Paragraph:
        out += escape(block.text);
        break;
    case BlockKind::Caption:
        out += '*';
        out += escape(block.text);
        out += '*';
        break;
    case BlockKind::Footnote:
        out += "> ";
        out += escape(block.text);
        break;
    case BlockKind::ListItem:
        // Every ordered item gets "1.", and Markdown numbers a list from its first item onward.
        out += block.ordered ? "1. " : "- ";
        out += strip_marker(block.text);
        break;
    case BlockKind::Figure:
        write_figure(out, block);
        break;
    case BlockKind::Table:
        write_table(out, block);
        break;
    case BlockKind::Equation:
        write_equation(out, block);
        break;
    case BlockKind::Reference:
        // An anchor is written only when the reference has a label; otherwise just the text
        // appears.
        if (block.reference && block.reference->label) {
            // Linked citations point here as "#ref-{label}".
            out += "<a id=\"ref-";
            out += *block.reference->label;
            out += "\"></a>";
        }
        out += escape(block.text);
        break;
    }
    out += "\n\n";
}

} // namespace

std::string render(const doc::Document& document) {
    std::string out;
    for (const auto& block : document.blocks)
        write_block(out, block);
    finish_output(out);
    return out;
}

Mapped render_mapped(const doc::Document& document) {
    Mapped mapped;
    std::string& out = mapped.text;
    mapped.spans.reserve(document.blocks.size());
    for (const auto& block : document.blocks) {
        const std::size_t begin = out.size();
        write_block(out, block);
        // `end` stops before the two line feeds that `write_block` appended.
        mapped.spans.push_back({begin, out.size() - 2}); // the separator is no block's text
    }
    finish_output(out);
    // Finishing trims the line feeds that end the output, which may reach into the last blocks.
    const std::size_t body = out.size() - 1;
    for (Span& span : mapped.spans) {
        span.end = std::min(span.end, body);
        // Keeps `begin` no greater than `end`, so a span cut off entirely by the trim becomes
        // empty at the body's end.
        span.begin = std::min(span.begin, span.end);
    }
    return mapped;
}

std::string escape(std::string_view text) {
    const std::string_view trimmed = chars::trim_start(text);
    if (trimmed.empty() ||
        std::string_view("#+-=>|").find(trimmed.front()) == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(trimmed.size() + 1);
    out += '\\';
    out += trimmed;
    return out;
}

std::string cell(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // "a|b " becomes "a\|b" after the bars are escaped and the cell is trimmed.
    for (const char c : text) {
        if (c == '|')
            escaped += '\\';
        escaped += c;
    }
    return std::string(chars::trim(escaped));
}

void write_row(std::string& out, std::span<const std::string> cells) {
    out += '|';
    for (const auto& c : cells) {
        out += ' ';
        out += c;
        out += " |";
    }
    out += '\n';
}

std::string_view strip_marker(std::string_view text) {
    if (text.empty())
        return text;
    const chars::Decoded first = chars::decode_at(text, 0);
    if (doc::is_bullet(first.ch))
        return chars::trim_start(text.substr(first.length));
    // Finds the first white space: in "1. Text" it sits at byte 2, within `max_marker_bytes`, so
    // "Text" is returned; "Introduction here" has it at byte 12 and is kept whole, as is text with
    // no white space.
    for (std::size_t pos = 0; pos < text.size();) {
        const chars::Decoded d = chars::decode_at(text, pos);
        if (chars::is_white_space(d.ch)) {
            if (pos > max_marker_bytes)
                return text;
            return chars::trim_start(text.substr(pos + d.length));
        }
        pos += d.length;
    }
    return text;
}

} // namespace quillstone::emit::markdown
