/*
 * Decodes JPEG, PNG and GIF files into a TDecoded of packed 8-bit red, green and blue, rows top
 * first, using libjpeg, libpng's simplified reader and giflib. Each public decoder sizes the
 * result through Grow, which sets Width and Height, zero-fills Rgb to three bytes a pixel and
 * hands back its storage for the decoder to fill. Failures in opening or decoding surface as
 * std::runtime_error naming the path; JPEG errors reach that point through a longjmp back into
 * DecodeJpegInto.
 */
#include "cli/Decode.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace lanternix::test {
namespace {

// base must stay the first member: libjpeg only knows the jpeg_error_mgr pointer in info->err, and
// JpegErrorExit casts that pointer back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Replaces libjpeg's error_exit, so a fatal codec error returns to the setjmp in DecodeJpegInto
// with 1 instead of ending the process.
void JpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// No C++ objects live in this frame, so the jump from the codec is safe.
bool DecodeJpegInto(std::FILE* file, TDecoded* out, std::uint8_t* (*grow)(TDecoded*, int, int)) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JpegErrorExit;
    // setjmp returns 0 on the first pass; a later longjmp brings control back here with 1, and the
    // half-built decompressor is destroyed before reporting failure.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Asking for RGB output makes every scanline three bytes a pixel, which is the layout Grow
    // allocates, even for a grayscale source.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The buffer can only be sized here, because output_width and output_height are known once
    // jpeg_start_decompress has run.
    std::uint8_t* pixels = grow(out, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    while (info.output_scanline < info.output_height) {
        // Each row starts scanline * width * 3 bytes in; at width 100, scanline 2 starts at byte
        // 600.
        JSAMPROW row = pixels + static_cast<std::size_t>(info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::uint8_t* Grow(TDecoded* out, int width, int height) {
    out->Width = width;
    out->Height = height;
    out->Rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    return out->Rgb.data();
}

} // namespace

TDecoded DecodeJpeg(const std::string& path) {
    // fclose runs when file leaves scope, also when a later line throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path);
    TDecoded out;
    if (!DecodeJpegInto(file.get(), &out, Grow)) throw std::runtime_error("libjpeg refused " + path);
    return out;
}

TDecoded DecodePng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("libpng refused " + path + ": " + image.message);
    // The format is set after begin_read so libpng converts whatever the file holds into
    // three-byte RGB, matching Grow's buffer; the row stride of 0 below lets libpng compute a
    // packed stride from the width.
    image.format = PNG_FORMAT_RGB;
    TDecoded out;
    Grow(&out, static_cast<int>(image.width), static_cast<int>(image.height));
    if (!png_image_finish_read(&image, nullptr, out.Rgb.data(), 0, nullptr))
        throw std::runtime_error("libpng refused " + path + ": " + image.message);
    return out;
}

TDecoded DecodeGif(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) throw std::runtime_error("giflib cannot open " + path);
    // DGifSlurp reads every frame; a file that parses but holds no frame is refused as well.
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        DGifCloseFile(gif, &error);
        throw std::runtime_error("giflib refused " + path);
    }
    // Only the first frame is decoded, at that frame's own width and height.
    const SavedImage& frame = gif->SavedImages[0];
    // The frame's local colour map wins over the screen's global one; with neither, the loop below
    // never runs and the picture stays all zero.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    TDecoded out;
    Grow(&out, frame.ImageDesc.Width, frame.ImageDesc.Height);
    for (std::size_t i = 0; map && i < static_cast<std::size_t>(out.Width) * out.Height; ++i) {
        // The modulo keeps an index beyond the map's size inside it.
        const GifColorType& c = map->Colors[frame.RasterBits[i] % map->ColorCount];
        out.Rgb[i * 3] = c.Red;
        out.Rgb[i * 3 + 1] = c.Green;
        out.Rgb[i * 3 + 2] = c.Blue;
    }
    DGifCloseFile(gif, &error);
    return out;
}

} // namespace lanternix::test
