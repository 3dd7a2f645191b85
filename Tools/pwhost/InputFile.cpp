#include "pwhost/InputFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pwhost/Failure.h"

namespace pwhost {

namespace {

uint32_t littleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

/// What a RIFF WAVE file's head says, read here where libsndfile does not tell it: its
/// format chunk's rate (kept for a file libsndfile refuses to open over it), and the frames
/// its data chunk announces.
struct WaveHead
{
    bool hasFormat = false;
    uint32_t rate = 0;
    /// -1 for a chunk size that announces nothing (0 or 0xFFFFFFFF, written by streaming
    /// recorders) or a head that cannot be read. libsndfile counts only the frames present,
    /// so this is where a cut file shows.
    int64_t dataFrames = -1;
};

WaveHead readWaveHead(const std::string& path)
{
    WaveHead wave;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return wave;
    unsigned char head[12];
    uint32_t blockAlign = 0;
    if (std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        unsigned char chunk[8];
        while (std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
            const uint32_t size = littleEndian32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                unsigned char format[16];
                if (std::fread(format, 1, sizeof format, file) != sizeof format)
                    break;
                wave.hasFormat = true;
                wave.rate = littleEndian32(format + 4);
                blockAlign = static_cast<uint32_t>(format[12]) | static_cast<uint32_t>(format[13]) << 8;
                if (std::fseek(file, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0)
                    break;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                if (blockAlign > 0 && size != 0 && size != 0xFFFFFFFFu)
                    wave.dataFrames = size / blockAlign;
                break;
            } else if (std::fseek(file, static_cast<long>(size) + (size & 1), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::fclose(file);
    return wave;
}

} // namespace

std::string InputFile::rateRange()
{
    return "from " + std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
}

InputFile::InputFile(const std::string& path) : path(path)
{
    auto refuseRate = [&](int64_t rate) {
        throw Failure("'" + path + "' has a rate of " + std::to_string(rate) + " Hz; pwhost renders rates " +
                      rateRange());
    };
    const WaveHead wave = readWaveHead(path);
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // libsndfile opens no file of rate 0 or past 2^31 - 1, and says only that its own
        // description of the file is incomplete.
        if (wave.hasFormat && (wave.rate < kLowestRate || wave.rate > kHighestRate))
            refuseRate(wave.rate);
        throw Failure("cannot read '" + path + "': " + sf_strerror(nullptr));
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        sf_close(file);
        file = nullptr;
        refuseRate(info.samplerate);
    }
    // libsndfile answers SF_COUNT_MAX for a file whose length it cannot know.
    if (info.frames >= 0 && info.frames < SF_COUNT_MAX)
        announced = info.frames;
    announced = std::max<int64_t>(announced, wave.dataFrames);
    map.resize(static_cast<size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
        map.clear();
}

InputFile::~InputFile()
{
    if (file != nullptr)
        sf_close(file);
}

int32_t InputFile::read(std::vector<std::vector<double>>& samples, int32_t frames)
{
    const size_t width = static_cast<size_t>(info.channels);
    interleaved.resize(static_cast<size_t>(frames) * width);
    const sf_count_t got = sf_readf_double(file, interleaved.data(), frames);
    if (sf_error(file) != SF_ERR_NO_ERROR)
        throw Failure("cannot read '" + path + "' to its end: " + sf_strerror(file));
    for (size_t c = 0; c < width; ++c)
        for (sf_count_t i = 0; i < got; ++i)
            samples[c][static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i) * width + c];
    return static_cast<int32_t>(got);
}

} // namespace pwhost
