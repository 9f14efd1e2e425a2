// The four formats a picture is saved in and read back from.
#pragma once

namespace lanternix {

enum class TPictureFormat { Bmp, Jpeg, Png, Gif };

} // namespace lanternix
