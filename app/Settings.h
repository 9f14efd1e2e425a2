// setting.ini: its section and the names of its keys, in the one place that
// names them; the values they fall back to are raster/Defaults.h's.
#pragma once

namespace lanternix::settings {

inline constexpr const char* Section = "form";

inline constexpr const char* ThumbW = "ThumbW";
inline constexpr const char* ThumbH = "ThumbH";
inline constexpr const char* TborderColor = "TborderColor";
inline constexpr const char* Border = "Border";
inline constexpr const char* JpgQual = "jpgQual";
inline constexpr const char* Url = "url";
// Read at start and never written: "1" has the window answer consent
// popups with "reject" before it captures a page (capture/ConsentAnswer.h).
inline constexpr const char* RejectConsent = "RejectConsent";
// The same for ads: "1" leaves them out (capture/AdFilter.h).
inline constexpr const char* BlockAds = "BlockAds";
// Written with the others and never read: the lock always starts off.
inline constexpr const char* Proport = "proport";

// A missing "TborderColor" reads as this text, the name of the default
// border colour in another letter case.
inline constexpr const char* TborderColorDefault = "ClBlack";

} // namespace lanternix::settings
