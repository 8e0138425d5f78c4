// Times what the caveman levels add to a conversion: each PDF given is converted once without
// compression, then the finished document is compressed at each level REPEAT times (default
// 20) and the fastest run kept, since one pass over a paper takes about a millisecond and a
// single timing would be mostly noise. One line per file on standard output, times in
// milliseconds: "<convert>\t<light>\t<hard>\t<prose bytes>\t<path>", or
// "error\t<message>\t\t\t<path>". Run by hand: build/bench/quillstone_compress_bench PDF...

#include "compress/caveman.hpp"
#include "pipeline/convert.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string fixed3(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, res.ptr);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double fastest_compression(const quillstone::doc::Document& document,
                           quillstone::compress::Caveman level, int repeat) {
    double best = 0;
    for (int i = 0; i < repeat; ++i) {
        quillstone::doc::Document copy = document;
        const auto start = Clock::now();
        quillstone::compress::compress_document(copy, level);
        const double ms = ms_between(start, Clock::now());
        best = i == 0 ? ms : std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quillstone;
    if (argc < 2) {
        std::fputs("usage: [REPEAT=20] quillstone_compress_bench PDF...\n", stderr);
        return 2;
    }
    const char* repeat_env = std::getenv("REPEAT");
    const int repeat = std::max(1, repeat_env != nullptr ? std::atoi(repeat_env) : 20);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        const auto start = Clock::now();
        auto document = pipeline::convert_with(path, pipeline::ConvertOptions{});
        const auto converted = Clock::now();
        if (!document) {
            std::printf("error\t%s\t\t\t%s\n", document.error().message().c_str(), path.c_str());
            status = 1;
            continue;
        }
        std::size_t bytes = 0;
        for (const auto& block : document->blocks)
            bytes += block.text.size();
        const double light = fastest_compression(*document, compress::Caveman::light, repeat);
        const double hard = fastest_compression(*document, compress::Caveman::hard, repeat);
        std::printf("%s\t%s\t%s\t%zu\t%s\n", fixed3(ms_between(start, converted)).c_str(),
                    fixed3(light).c_str(), fixed3(hard).c_str(), bytes, path.c_str());
    }
    return status;
}
