// Owns the test-side readers of the committed content.
#include "content_files.h"

#include <fstream>
#include <iterator>

namespace content {

std::filesystem::path DataDir() {
    // LUMETRA_SOURCE_DIR must be defined at build time as the source tree's path; the data files
    // sit in its data folder.
    return std::filesystem::path(LUMETRA_SOURCE_DIR) / "data";
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector rather than an error, so callers notice
    // it through their size checks.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // Little-endian: bytes 0x40 0x01 give 320; at() throws std::out_of_range when either byte lies
    // past the end.
    return bytes.at(at) | (bytes.at(at + 1) << 8);
}

std::int32_t Int32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::uint32_t u = static_cast<std::uint32_t>(bytes.at(at)) |
                            (static_cast<std::uint32_t>(bytes.at(at + 1)) << 8) |
                            (static_cast<std::uint32_t>(bytes.at(at + 2)) << 16) |
                            (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
    return static_cast<std::int32_t>(u);
}

ParsedPcx ParsePcx(const std::vector<std::uint8_t>& file) {
    ParsedPcx p;
    // The 128-byte header, the marker byte and the 768-byte palette are the least a file can hold,
    // which also keeps palAt below in range.
    if (file.size() < 128 + 769) {
        p.faults.push_back("file too short");
        return p;
    }
    // The header stores an inclusive window, so xmin 0 and xmax 319 give 320.
    p.width = Word(file, 8) - Word(file, 4) + 1;
    p.height = Word(file, 10) - Word(file, 6) + 1;
    const std::size_t total = static_cast<std::size_t>(p.width) * p.height;
    std::size_t pos = 128;
    int x = 0;
    // Row ends do not stop decoding; it ends only at width * height pixels or the end of the data,
    // so a broken stream is read through and its faults are listed.
    while (p.pixels.size() < total && pos < file.size()) {
        const std::uint8_t code = file[pos];
        // Codes below 192 are literal pixels; 192 and above are runs of code - 192 copies of the
        // next byte, so 0xC4 repeats it four times.
        if (code < 192) {
            p.pixels.push_back(code);
            ++pos;
            x = (x + 1) % p.width;
            continue;
        }
        if (pos + 1 >= file.size()) {
            p.faults.push_back("run cut off by the end of the file");
            break;
        }
        const int count = code - 192;
        const std::uint8_t value = file[pos + 1];
        const std::string where = " at byte " + std::to_string(pos);
        if (count == 0) p.faults.push_back("run of count 0" + where);
        if (x + count > p.width) p.faults.push_back("run crosses a row end" + where);
        for (int i = 0; i < count; ++i) p.pixels.push_back(value);
        x = (x + count) % p.width;
        pos += 2;
    }
    if (p.pixels.size() != total) p.faults.push_back("stream does not hold exactly width x height pixels");
    if (pos >= file.size() || file[pos] != 12) {
        p.faults.push_back("no palette marker 12 right after the pixel stream");
    } else if (file.size() - pos - 1 != 768) {
        p.faults.push_back("the 768-byte palette does not end the file");
    }
    const std::size_t palAt = file.size() - 768;
    for (std::size_t i = 0; i < 256; ++i) {
        p.palette[i] = {file[palAt + 3 * i], file[palAt + 3 * i + 1], file[palAt + 3 * i + 2]};
    }
    return p;
}

}  // namespace content
