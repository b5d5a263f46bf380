// bench_tone_check <sound file>: where a recording of the test tone breaks
// (tests/support/ToneCheck.h), for bench/mic-load. Decodes the file with
// ffmpeg to mono at 44.1 kHz and prints, on standard output:
//   seconds <length of the decoded sound>
//   tone <first> <last>      (seconds of the tone's first and last full windows; -1 -1: no tone)
//   refused <why>            (only when the sound is not the test tone)
//   breaks <count>
//   break <at s> <carrier turn ms> <silent|splice|silent+splice|level> <moved by ms>   (one line each)
// bench_tone_check --make <seconds> <rate> <file>: writes the test tone, mono
// float32 raw, for the players.
#include "support/ToneCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--make") {
        const auto tone = daderuz::test::makeTestTone(std::atoi(argv[3]), std::atof(argv[2]));
        FILE* out = std::fopen(argv[4], "wb");
        if (!out || std::fwrite(tone.data(), sizeof(float), tone.size(), out) != tone.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[4]);
            return 1;
        }
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tone_check <sound file> | --make <seconds> <rate> <file>\n");
        return 2;
    }
    const std::string command =
        std::string("ffmpeg -v error -i '") + argv[1] + "' -f f32le -ac 1 -ar 44100 -";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        std::fprintf(stderr, "cannot run ffmpeg\n");
        return 1;
    }
    std::vector<float> pcm;
    float block[4096];
    size_t n = 0;
    while ((n = std::fread(block, sizeof(float), 4096, pipe)) > 0)
        pcm.insert(pcm.end(), block, block + n);
    if (::pclose(pipe) != 0 || pcm.empty()) {
        std::fprintf(stderr, "cannot decode %s\n", argv[1]);
        return 1;
    }
    const auto report = daderuz::test::toneBreaks(pcm, 44100);
    std::printf("seconds %.4f\ntone %.3f %.3f\n", static_cast<double>(pcm.size()) / 44100.0, report.firstSec,
                report.lastSec);
    if (!report.refused.empty())
        std::printf("refused %s\n", report.refused.c_str());
    std::printf("breaks %zu\n", report.breaks.size());
    for (const auto& b : report.breaks)
        std::printf("break %.3f %.4f %s %.4f\n", b.atSec, b.jumpMs,
                    b.silent ? (b.spliced ? "silent+splice" : "silent") : b.spliced ? "splice" : "level", b.netJumpMs);
    return 0;
}
