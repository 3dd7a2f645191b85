#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pwhost {

/// The sound file a render writes: 32-bit float WAV (RF64 past 4 GB), built under a
/// temporary name in the output's folder and renamed into place only when complete, so that
/// a failed or interrupted render leaves no half file and never touches a file already
/// there. Until then an interrupt (SIGINT, SIGTERM, SIGHUP) removes the temporary file.
///
/// checkPlace runs before any processing; then one OutputFile per render. One thread.
class OutputFile
{
public:
    /// Throws Failure when the output cannot be written where it is named: its folder is
    /// missing or not writable, it is a folder, or it is the input file itself (the same
    /// file by device and number, whatever name or link leads to it).
    static void checkPlace(const std::string& path, const std::string& inputPath);

    /// Creates the temporary file; throws Failure when it cannot.
    OutputFile(const std::string& path, int rate, int channels);
    /// Removes the temporary file unless commit() put it in place.
    ~OutputFile();

    /// Appends frames frames of channel vectors starting at frame offset; throws Failure.
    void write(const std::vector<std::vector<double>>& samples, int32_t offset, int32_t frames);
    /// Closes the file and renames it into place; throws Failure.
    void commit();

private:
    void discard();

    std::string path;
    std::string temporaryPath;
    SNDFILE* file = nullptr;
    int channels = 0;
    std::vector<float> interleaved;

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
};

} // namespace pwhost
