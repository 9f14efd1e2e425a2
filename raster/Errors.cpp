/*
 * Builds the error texts for a file that cannot be opened or created, appending strerror's text
 * for errno, and for an unreadable integer.
 */
#include "raster/Errors.h"

#include <cstring>

namespace lanternix {

std::string FileOpenMessage(const std::string& path, int err) {
    return "无法打开文件 \"" + path + "\". " + std::strerror(err);
}

std::string FileCreateMessage(const std::string& path, int err) {
    return "无法创建文件 \"" + path + "\". " + std::strerror(err);
}

std::string InvalidIntegerMessage(const std::string& text) {
    return "'" + text + "' 不是一个有效的整数值";
}

} // namespace lanternix
