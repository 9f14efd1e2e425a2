// The exception classes of Lanternix. Every failure the user can meet is one
// of these, carrying the text the error box shows. Messages are UTF-8.
#pragma once

#include <stdexcept>
#include <string>

namespace lanternix {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

#define LANTERNIX_EXCEPTION(Name, Base)                                        \
    class Name : public Base {                                                 \
    public:                                                                    \
        explicit Name(const std::string& message) : Base(message) {}           \
    }

LANTERNIX_EXCEPTION(EInvalidGraphic, Exception);
LANTERNIX_EXCEPTION(EInvalidGraphicOperation, Exception);
LANTERNIX_EXCEPTION(EOutOfResources, Exception);
LANTERNIX_EXCEPTION(EOSError, Exception);
LANTERNIX_EXCEPTION(EZeroDivide, Exception);
LANTERNIX_EXCEPTION(EConvertError, Exception);
LANTERNIX_EXCEPTION(EStreamError, Exception);
LANTERNIX_EXCEPTION(EReadError, EStreamError);
LANTERNIX_EXCEPTION(EWriteError, EStreamError);
LANTERNIX_EXCEPTION(EFOpenError, EStreamError);
LANTERNIX_EXCEPTION(EFCreateError, EStreamError);

#undef LANTERNIX_EXCEPTION

// The fixed texts, in the language the windows show.
namespace msg {
inline constexpr const char* InvalidBitmap = "Bitmap 图像无效";
inline constexpr const char* ReadError = "读取流出错";
inline constexpr const char* WriteError = "流写入错误";
inline constexpr const char* ScanLineOutOfRange = "扫描行索引超出范围";
inline constexpr const char* InvalidPixelFormat = "无效的像素格式";
inline constexpr const char* OutOfResources = "超出系统资源";
inline constexpr const char* ZeroDivide = "浮点被零除";
} // namespace msg

// "无法打开文件 "path". reason" and its siblings: the path as given, then the
// system's text for errno.
std::string FileOpenMessage(const std::string& path, int err);
std::string FileCreateMessage(const std::string& path, int err);
// "'text' 不是一个有效的整数值"
std::string InvalidIntegerMessage(const std::string& text);

} // namespace lanternix
