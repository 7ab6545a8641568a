// Owns writing a presented frame as an 8-bit indexed PNG with the palette in force.
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <system_error>

#include "output_file.h"

namespace {

// The system's reason for a failed write, or libpng's own where there is none.
struct PngFailure {
    int code = 0;
    std::string message;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->code = errno;
    failure->message = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

std::string Reason(int code, const std::string& fallback) {
    return code != 0 ? std::generic_category().message(code) : fallback;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const PresentedFrame& frame, std::string& error) {
    OutputFile output;
    errno = 0;
    if (!output.Open(path)) {
        error = Reason(errno, "cannot create the file");
        return false;
    }
    FILE* file = output.Stream();
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports its errors by longjmp; nothing with a destructor is made between here and there.
    if (!png || !info || setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp)
        png_destroy_write_struct(&png, &info);
        output.Discard();
        error = Reason(failure.code, failure.message.empty() ? "out of memory" : failure.message);
        return false;
    }
    png_init_io(png, file);
    // Frames of a run differ little; fast compression keeps a long capture quick.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = png_color{frame.palette[i].peRed, frame.palette[i].peGreen, frame.palette[i].peBlue};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y)
        png_write_row(png,
                      frame.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.pitch));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Whatever stdio still held is written here; a full disk may say so only now.
    if (!output.Commit()) {
        error = Reason(errno, "a write did not complete");
        return false;
    }
    return true;
}
