// Owns the test-side readers of the committed content: whole files and a strict PCX parser that
// reports every habit the program's decoder silently relies on.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace content {

std::filesystem::path DataDir();
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct ParsedPcx {
    int width = 0;
    int height = 0;  // from the header's window
    std::vector<std::uint8_t> pixels;
    std::array<Rgb, 256> palette{};
    std::vector<std::string> faults;  // empty when the file keeps every rule

    std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Decodes the whole picture as its header describes it and lists every broken encoding rule: a run
// of count 0, a run across a row end, a stream that is short or long, a missing marker 12, a palette
// that does not end the file. (A value of 192 or more written bare would be read as a run code, so
// it shows up as one of these faults or as wrong pixels.)
ParsedPcx ParsePcx(const std::vector<std::uint8_t>& file);

int Word(const std::vector<std::uint8_t>& bytes, std::size_t at);
std::int32_t Int32(const std::vector<std::uint8_t>& bytes, std::size_t at);

}  // namespace content
