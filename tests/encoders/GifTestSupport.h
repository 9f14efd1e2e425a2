// Reading GIF bytes back with giflib, and small helpers for the GIF tests.
#pragma once

#include "raster/Bitmap.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace lanternix::test {

// One decoded frame: its place, size and each pixel's colour as 0xRRGGBB.
struct TDecodedFrame {
    // Left and Top are the frame's offset on the logical screen, read from the image descriptor;
    // Width times Height is the number of entries in Indices and in Colors.
    int Left = 0, Top = 0, Width = 0, Height = 0;
    // True when the frame carries its own colour table; Colors are then looked up in that table,
    // and otherwise in the global one.
    bool LocalColorMap = false;
    std::vector<std::uint8_t> Indices;
    std::vector<std::uint32_t> Colors;
};

// The whole file as DecodeGif reads it; when giflib refuses the file it comes back with these
// defaults, so Version is empty and BackgroundColor stays -1.
struct TDecodedGif {
    std::string Version; // "87a" or "89a" as in the file
    int ScreenWidth = 0, ScreenHeight = 0;
    int BackgroundColor = -1;
    std::vector<std::array<std::uint8_t, 3>> GlobalColors;
    std::vector<TDecodedFrame> Frames;
    // One string per comment extension, gathered from every frame in frame order, with its
    // continuation sub-blocks joined on.
    std::vector<std::string> Comments;
};

namespace detail {
// The cursor giflib reads through, passed to it as UserData; Bytes must outlive the GifFileType
// that reads it.
struct TMemorySource {
    const std::vector<std::uint8_t>* Bytes;
    std::size_t Position = 0;
};

// giflib's read callback: it copies at most what is left and returns that count, so a read at the
// end comes back short and Position never passes the end.
inline int ReadMemory(GifFileType* gif, GifByteType* buffer, int n) {
    auto* source = static_cast<TMemorySource*>(gif->UserData);
    const std::size_t left = source->Bytes->size() - source->Position;
    const std::size_t count = std::min<std::size_t>(left, static_cast<std::size_t>(n));
    std::memcpy(buffer, source->Bytes->data() + source->Position, count);
    source->Position += count;
    return static_cast<int>(count);
}
} // namespace detail

// Decodes with DGifSlurp; a file giflib refuses fails the calling test.
inline TDecodedGif DecodeGif(const std::vector<std::uint8_t>& bytes) {
    TDecodedGif result;
    detail::TMemorySource source{&bytes};
    int error = 0;
    // source lives on this stack frame, which is why every path below closes gif before returning.
    GifFileType* gif = DGifOpen(&source, detail::ReadMemory, &error);
    if (gif == nullptr) {
        ADD_FAILURE() << "giflib cannot open the file: " << GifErrorString(error);
        return result;
    }
    // DGifSlurp reads every frame and its extension blocks into SavedImages.
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "giflib cannot read the file: " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return result;
    }
    // The version is the three bytes after the "GIF" signature, bytes 3 to 5.
    if (bytes.size() >= 6) {
        result.Version.assign(bytes.begin() + 3, bytes.begin() + 6);
    }
    result.ScreenWidth = gif->SWidth;
    result.ScreenHeight = gif->SHeight;
    result.BackgroundColor = gif->SBackGroundColor;
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType c = gif->SColorMap->Colors[i];
            result.GlobalColors.push_back({c.Red, c.Green, c.Blue});
        }
    }
    for (int f = 0; f < gif->ImageCount; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        TDecodedFrame frame;
        frame.Left = image.ImageDesc.Left;
        frame.Top = image.ImageDesc.Top;
        frame.Width = image.ImageDesc.Width;
        frame.Height = image.ImageDesc.Height;
        // A frame without a colour table of its own uses the global table.
        const ColorMapObject* map = image.ImageDesc.ColorMap;
        frame.LocalColorMap = map != nullptr;
        if (map == nullptr) {
            map = gif->SColorMap;
        }
        // The pixel count is multiplied in size_t, so a large width times height does not overflow
        // int.
        const std::size_t count = static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height);
        frame.Indices.assign(image.RasterBits, image.RasterBits + count);
        for (std::uint8_t index : frame.Indices) {
            const GifColorType c = map->Colors[index];
            frame.Colors.push_back(std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue);
        }
        // giflib keeps each sub-block of an extension as its own block.
        bool inComment = false;
        // A comment longer than one sub-block comes as a comment block followed by continuation
        // blocks, which are appended to the latest comment; any other block ends that joining.
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            const std::string text(reinterpret_cast<const char*>(block.Bytes),
                                    static_cast<std::size_t>(block.ByteCount));
            if (block.Function == COMMENT_EXT_FUNC_CODE) {
                result.Comments.push_back(text);
                inComment = true;
            } else if (block.Function == CONTINUE_EXT_FUNC_CODE && inComment) {
                result.Comments.back() += text;
            } else {
                inComment = false;
            }
        }
        result.Frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return result;
}

// A picture's pixels as 0xRRGGBB, rows top first: what a decoder should give.
inline std::vector<std::uint32_t> PixelsOf(const TBitmap& bitmap) {
    std::vector<std::uint32_t> pixels;
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.GetPixel(x, y); // 0x00BBGGRR
            // The red and blue bytes swap places: pure red, 0x0000FF here, becomes 0xFF0000.
            pixels.push_back((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
        }
    }
    return pixels;
}

// The depth defaults to 24 bits.
inline TBitmap MakeBitmap(std::int32_t width, std::int32_t height, TPixelDepth depth = Depth24) {
    TBitmap bitmap;
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    bitmap.SetPixelDepth(depth);
    return bitmap;
}

// A red shape on blue, 47 x 33, with a white and a black corner: a flip,
// a mirror or a channel swap all show.
inline TBitmap RedShapeOnBlue(TPixelDepth depth = Depth24) {
    // The shape is drawn at 24 bits and only converted to the requested depth at the end, so it is
    // the same picture at every depth.
    auto bitmap = MakeBitmap(47, 33);
    for (int y = 0; y < 33; ++y) {
        for (int x = 0; x < 47; ++x) {
            // The shape covers x 5 to 19 from y 3, and its bottom edge slants: at x 5 it reaches y
            // 28, at x 19 only y 23.
            const bool shape = x >= 5 && x < 20 && y >= 3 && y < 30 - x / 3;
            bitmap.SetPixel(x, y, shape ? clRed : clBlue);
        }
    }
    bitmap.SetPixel(46, 0, clWhite);
    bitmap.SetPixel(0, 32, clBlack);
    bitmap.SetPixelDepth(depth);
    return bitmap;
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TTempFolder {
public:
    TTempFolder() {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the real folder's name.
        std::string pattern = (std::filesystem::temp_directory_path() / "lanternix-gif-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
    }
    // The error code keeps removal failures from throwing out of the destructor.
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is removed, so each folder is deleted by one owner only.
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace lanternix::test
