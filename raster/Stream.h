// Byte streams: the one kind of source and sink that every reader and writer
// of pictures uses. A file and a memory buffer differ only in the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lanternix {

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to n bytes; fewer only at the end of the stream.
    virtual std::size_t Read(void* buffer, std::size_t n) = 0;
    // Writes up to n bytes; fewer only when the medium is full.
    virtual std::size_t Write(const void* buffer, std::size_t n) = 0;
    virtual std::uint64_t Position() const = 0;
    virtual std::uint64_t Size() const = 0;
    virtual void Seek(std::uint64_t position) = 0;

    std::uint64_t Remaining() const {
        auto size = Size(), position = Position();
        return position < size ? size - position : 0;
    }
    // All n bytes or EReadError "读取流出错".
    void ReadBuffer(void* buffer, std::size_t n);
    // All n bytes or EWriteError "流写入错误".
    void WriteBuffer(const void* buffer, std::size_t n);
};

class TFileReplacement;

// A file read from, or written as a whole. Every file the program writes is
// written through fmCreate, which replaces the file only once all of it is
// written (FileReplacement.h): until Close succeeds the old file, if any, is
// untouched, and a stream dropped without Close leaves it so.
class TFileStream final : public TStream {
public:
    enum Mode {
        fmOpenRead, // existing file, read only; EFOpenError when it cannot be opened
        fmCreate,   // replaced (or created), write only; EFCreateError
                    // "无法创建文件 ..." when the new file cannot be made
    };
    TFileStream(const std::string& path, Mode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t n) override;
    std::size_t Write(const void* buffer, std::size_t n) override;
    std::uint64_t Position() const override { return position_; }
    std::uint64_t Size() const override { return size_; }
    void Seek(std::uint64_t position) override;

    // Read: closes. Create: writes what is buffered, flushes it to the disk
    // and puts the file in place of the old one; a write that failed on the
    // way, or fails now (a full disk seen late), throws EWriteError
    // "流写入错误" and leaves the old file as it was. The destructor closes
    // silently, and without Close a created file is dropped.
    void Close();
    const std::string& Path() const { return path_; }

private:
    bool Flush();
    bool WriteOut(const std::uint8_t* bytes, std::size_t n);

    std::string path_;
    int fd_ = -1;
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
    // fmCreate: the new file, and small writes gathered into one.
    std::unique_ptr<TFileReplacement> replacement_;
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
};

class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::size_t Read(void* buffer, std::size_t n) override;
    std::size_t Write(const void* buffer, std::size_t n) override;
    std::uint64_t Position() const override { return position_; }
    std::uint64_t Size() const override { return bytes_.size(); }
    void Seek(std::uint64_t position) override;

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// A read-only view of bytes owned elsewhere (fuzzing, decoding in place).
class TBytesStream final : public TStream {
public:
    TBytesStream(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

    std::size_t Read(void* buffer, std::size_t n) override;
    std::size_t Write(const void* buffer, std::size_t n) override;
    std::uint64_t Position() const override { return position_; }
    std::uint64_t Size() const override { return size_; }
    void Seek(std::uint64_t position) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

} // namespace lanternix
