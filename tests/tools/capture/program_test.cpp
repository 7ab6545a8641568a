// Pins lumetra-capture's contract: virtual-time frames 1000/60 ms apart, one PNG and one log row per
// presented frame, the start-up frame black, a window close after --seconds. Bad usage (status 2) is in
// capture_failures_test.cpp.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace fs = std::filesystem;

namespace {

// A decoded PNG read back in colour-mapped form: one palette index per pixel, plus three RGB bytes
// per palette entry in colours.
struct Image {
    int width = 0, height = 0;
    bool indexed = false;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> colours;  // RGB per index
};

// Returns a default Image (width and height 0, no indices) when the file cannot be opened. If
// decoding fails partway, indices is emptied, so the size assertion fails rather than reading
// partial data.
Image ReadPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    Image image;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.indexed = (png.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    // Asking for PNG_FORMAT_RGB_COLORMAP makes libpng give one index byte per pixel and three
    // bytes per colour-map entry. colours[black * 3] depends on that layout. indexed is recorded
    // before this line, so it still describes the file itself.
    png.format = PNG_FORMAT_RGB_COLORMAP;
    image.indices.resize(PNG_IMAGE_SIZE(png));
    image.colours.resize(PNG_IMAGE_COLORMAP_SIZE(png));
    // A row stride of 0 lets libpng use the natural stride, which is width bytes here.
    if (!png_image_finish_read(&png, nullptr, image.indices.data(), 0, image.colours.data()))
        image.indices.clear();
    return image;
}

TEST(Capture, FramesComeEverySixtiethOfASecondOfVirtualTime) {
    const fs::path out = testing_support::ScratchFolder("frames");
    const testing_support::Ran run = testing_support::RunCapture(
        {"--seconds", "2", "--png", (out / "png").string(), "--log", (out / "log.tsv").string()});
    ASSERT_EQ(run.status, 0) << run;

    std::ifstream log(out / "log.tsv");
    std::string header;
    std::getline(log, header);
    // rfind with position 0 is a starts-with test, so the log may have columns after volume.
    EXPECT_EQ(header.rfind("frame\ttime_ms\tphase\tcurtain\tselected\tplaying\tspeed\tvolume", 0), 0u)
        << header;
    std::vector<int> times;
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        int frame = 0, time = 0;
        // Only the first two columns are parsed; the rest of the row is ignored.
        fields >> frame >> time;
        // Frame numbers must run 0, 1, 2, … with no gaps or repeats.
        EXPECT_EQ(frame, static_cast<int>(times.size()));
        times.push_back(time);
    }
    // Two seconds at 60 frames a second is about 120 rows; more than 100 also covers the index 63
    // used below.
    ASSERT_GT(times.size(), 100u);
    // The start-up frame and the first two frames of the loop all see time 0; then the retrace paces.
    EXPECT_EQ(times[0], 0);
    EXPECT_EQ(times[1], 0);
    EXPECT_EQ(times[2], 0);
    // 1000/60 is 16.67 ms, so each whole-millisecond step must be 16 or 17.
    for (std::size_t i = 3; i < times.size(); ++i) {
        const int step = times[i] - times[i - 1];
        EXPECT_TRUE(step == 16 || step == 17) << "frame " << i << " steps " << step << " ms";
    }
    // 3 * 20 = 60 frames after frame 3 must span exactly 1000 ms, so rounding errors must not
    // build up over time.
    EXPECT_EQ(times[3 + 3 * 20] - times[3], 1000);  // 60 frames, exactly one second
    EXPECT_GT(times.back(), 2000);
    EXPECT_LT(times.back(), 2100);

    std::size_t pngs = 0;
    // The bool adds 1 for each .png file and 0 for anything else.
    for (const auto& entry : fs::directory_iterator(out / "png")) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, times.size());
    const Image first = ReadPng((out / "png" / "000000.png").string());
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 240);
    EXPECT_TRUE(first.indexed);
    ASSERT_EQ(first.indices.size(), 320u * 240u);
    // The first pixel's index is the reference, whichever palette slot black happens to use.
    const std::uint8_t black = first.indices[0];
    for (std::uint8_t index : first.indices) ASSERT_EQ(index, black) << "the start-up frame is one colour";
    // ORing the three components gives 0 only when red, green and blue are all 0.
    EXPECT_EQ(first.colours[black * 3] | first.colours[black * 3 + 1] | first.colours[black * 3 + 2], 0)
        << "and that colour is black";
}

}  // namespace
