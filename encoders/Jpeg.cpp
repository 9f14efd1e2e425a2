#include "encoders/Jpeg.h"

#include "encoders/RgbRows.h"
#include "raster/HugePages.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <new>

#include <jpeglib.h>
#include <jerror.h> // message codes

namespace lanternix {

EJPEG::EJPEG(int code) : Exception("JPEG 错误 #" + std::to_string(code)), code_(code) {}

std::string JpegTooLargeMessage(std::int64_t width, std::int64_t height) {
    return "图像过大, 无法保存为 JPEG: " + std::to_string(width) + " × " + std::to_string(height) +
           " 像素 (JPEG 的宽度和高度最多 65500 像素)";
}

void CheckJpegSize(std::int64_t width, std::int64_t height) {
    if (width > JpegMaxDimension || height > JpegMaxDimension)
        throw EJPEG(JERR_IMAGE_TOO_BIG, JpegTooLargeMessage(width, height));
}

namespace {

constexpr const char* kOutOfStreamMemory = "扩充内存流时内存不足";

// The codec hands its output over in chunks of this size.
constexpr std::size_t kChunkSize = 4096;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};

// Appends every chunk the codec fills to the data block's bytes.
struct MemoryDestination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* out;
    bool outOfMemory;
    JOCTET chunk[kChunkSize];
};

// Everything the codec touches, in plain memory, so that the function that
// holds the recovery point owns nothing with a destructor.
struct CompressJob {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    MemoryDestination dest;
    JDIMENSION width;
    JDIMENSION height;
    int quality;
    bool grayscale;
    bool progressive;
    const TRgbRows* rows;
    std::uint8_t* rgbRow; // width * 3 bytes of scratch
};

// The codec must not return from its error exit, and a C++ exception must
// not cross its frames, so the exit jumps back to the recovery point.
[[noreturn]] void JumpToRecovery(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

bool Append(std::vector<std::uint8_t>& out, const JOCTET* bytes, std::size_t n) noexcept {
    try {
        out.insert(out.end(), bytes, bytes + n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

void AppendOrFail(j_compress_ptr cinfo, std::size_t n) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    if (!Append(*dest->out, dest->chunk, n)) {
        dest->outOfMemory = true;
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->pub.next_output_byte = dest->chunk;
    dest->pub.free_in_buffer = kChunkSize;
}

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->chunk;
    dest->pub.free_in_buffer = kChunkSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    AppendOrFail(cinfo, kChunkSize);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    AppendOrFail(cinfo, kChunkSize - cinfo->dest->free_in_buffer);
}

// Runs the codec from creation to destruction. Gives 0, or the codec's
// message code when it gave up.
int Compress(CompressJob& job) {
    j_compress_ptr cinfo = &job.cinfo;
    cinfo->err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = JumpToRecovery;
    job.err.pub.emit_message = IgnoreMessage;
    job.err.pub.output_message = IgnoreOutput;
    if (setjmp(job.err.recovery) != 0) {
        jpeg_destroy_compress(cinfo);
        return job.err.pub.msg_code != 0 ? job.err.pub.msg_code : JERR_OUT_OF_MEMORY;
    }

    jpeg_create_compress(cinfo);
    job.dest.pub.init_destination = InitDestination;
    job.dest.pub.empty_output_buffer = EmptyOutputBuffer;
    job.dest.pub.term_destination = TermDestination;
    cinfo->dest = &job.dest.pub;

    cinfo->image_width = job.width;
    cinfo->image_height = job.height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job.quality, TRUE);
    // libjpeg-turbo defaults to the integer DCT; the files must come from
    // the floating-point one.
    cinfo->dct_method = JDCT_FLOAT;
    if (job.grayscale) jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    if (job.progressive) jpeg_simple_progression(cinfo);

    jpeg_start_compress(cinfo, TRUE);
    // The bitmap's rows are blue first; libjpeg takes them red first.
    while (cinfo->next_scanline < cinfo->image_height) {
        job.rows->Row(static_cast<std::int32_t>(cinfo->next_scanline), job.rgbRow);
        JSAMPROW row = job.rgbRow;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return 0;
}

// Room for a quarter of the 24-bit picture from the start: only the pages
// written to are ever committed, and a page picture's file then grows in
// place instead of being copied and touched anew at every doubling.
void ReserveOutput(std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height) noexcept {
    try {
        bytes.reserve(static_cast<std::size_t>(static_cast<std::uint64_t>(width) * height * 3 / 4));
    } catch (const std::exception&) {
        return; // it grows as it goes
    }
    AdviseHugePages(bytes.data(), bytes.capacity());
}

} // namespace

void TJPEGImage::CopyFrom(const TBitmap& bitmap) {
    data_.reset();
    picture_.CopyFrom(bitmap);
}

std::int32_t TJPEGImage::Width() const { return picture_.Width(); }
std::int32_t TJPEGImage::Height() const { return picture_.Height(); }
bool TJPEGImage::Empty() const { return picture_.Empty(); }

const std::vector<std::uint8_t>& TJPEGImage::Bytes() const {
    static const std::vector<std::uint8_t> none;
    return data_ ? data_->Bytes : none;
}

void TJPEGImage::Encode() {
    data_.reset();
    if (!picture_.Empty()) CheckJpegSize(picture_.Width(), picture_.Height());
    auto data = std::make_shared<TJPEGData>();
    data_ = data;
    const std::int32_t width = picture_.Width(), height = picture_.Height();
    if (picture_.Empty() || width <= 0 || height <= 0) return;
    data->Width = width;
    data->Height = height;

    const TRgbRows rows(picture_);
    ReserveOutput(data->Bytes, width, height);
    std::vector<std::uint8_t> rgbRow(static_cast<std::size_t>(width) * 3);
    auto job = std::make_unique<CompressJob>();
    job->dest.out = &data->Bytes;
    job->width = static_cast<JDIMENSION>(width);
    job->height = static_cast<JDIMENSION>(height);
    job->quality = Quality & 0xFF;
    job->grayscale = Grayscale;
    job->progressive = ProgressiveEncoding;
    job->rows = &rows;
    job->rgbRow = rgbRow.data();

    if (int code = Compress(*job); code != 0) {
        // Nothing usable was encoded: a later SaveFile encodes (and fails)
        // again rather than writing a cut-off file.
        data_.reset();
        if (job->dest.outOfMemory) throw EStreamError(kOutOfStreamMemory);
        throw EJPEG(code);
    }
}

void TJPEGImage::EnsureEncoded() {
    if (!data_) Encode();
}

void TJPEGImage::SaveFile(const std::string& path) {
    EnsureEncoded();
    TFileStream file(path, TFileStream::fmCreate);
    WriteStream(file);
    file.Close();
}

void TJPEGImage::WriteStream(TStream& stream) {
    EnsureEncoded();
    stream.WriteBuffer(data_->Bytes.data(), data_->Bytes.size());
}

} // namespace lanternix
