// Loading a page into the view and capturing the whole of it: the road from
// an address to the working files wb.bmp and wb2.bmp and the two result
// texts. The window and the command-line tool both run these.
#pragma once

#include "capture/HtmlView.h"
#include "capture/PageAddress.h"
#include "capture/PageArea.h"
#include "raster/PixelMemory.h"
#include "raster/RowWorker.h"
#include "raster/Shrink.h"
#include "raster/StreamedBmp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lanternix {

// The three width choices of the address panel.
enum class TPageWidth { Radio1280, Radio1024, Radio800 };

// The narrowest and the widest page a capture may be laid out at when it
// is given a width of its own rather than one of the three choices; the
// picture is then exactly as wide as the page.
constexpr std::int32_t kMinPageWidth = 320;
constexpr std::int32_t kMaxPageWidth = 7680;

// The width the view lays the page out at: 1259, 1024 or 800.
std::int32_t ViewWidth(TPageWidth choice);
// The width of the captured picture: 1259, 1007 or 780. A picture
// narrower than the view keeps its left part.
std::int32_t PictureWidth(TPageWidth choice);
// The height of the window the page is laid out in, that of a common
// screen of the width: 800, 768 or 600.
std::int32_t DefaultWindowHeight(TPageWidth choice);

// Where a page is laid out and how wide its picture is, worked out once
// from the width asked for.
struct TPageGeometry {
    std::int32_t ViewWidth = 0;    // the view the page is laid out in
    std::int32_t WindowHeight = 0; // the window's height
    std::int32_t PictureWidth = 0; // the captured picture's; its left part when narrower than the view
};

// The geometry of one of the window's width choices; windowHeight 0: the
// default for the width.
TPageGeometry GeometryOf(TPageWidth choice, std::int32_t windowHeight = 0);

// Sets the view's width and its window's height and starts loading the
// address. Returns as soon as the load has been asked for; the rest
// happens in the completion handler.
void StartLoad(THtmlView& view, const TPageAddress& address, const TPageGeometry& geometry);
// The same for a width choice (GeometryOf).
void StartLoad(THtmlView& view, const TPageAddress& address, TPageWidth choice, std::int32_t windowHeight = 0);

// The two texts of the results panel: "1007x3045" and "BMP :3332 KB".
struct TCaptureLabels {
    std::string PicSize;
    std::string KBSize;
};

// Captures the view's document into fileName (wb.bmp) as a BMP of the
// display's depth, and its 200 x 200 preview into wb2.bmp in the same
// folder:
//  - size: the view is made as tall as the body's scroll height + 45, or
//    as the document's scroll height where a person can scroll further
//    than that (CaptureHeight);
//  - body: the body loses its border (a failure here is ignored) and its
//    scroll bars; a failure of the size or the scroll bars ends the
//    capture;
//  - document: with none, nothing is drawn or written: returns nothing;
//  - draw: the view is drawn into a fresh picture of the chosen width; a
//    drawing that fails ends the capture, and nothing is written; a
//    picture too large for the memory and disk at hand is refused with
//    EOutOfResources before anything is drawn (raster/PixelMemory.h);
//  - save: the picture goes to fileName, and its size in kilobytes to the
//    label;
//  - preview: written whether the save succeeded or not, and the save's
//    error, if any, is raised after it.
// Each file replaces the old one only once it is whole (FileReplacement.h),
// so a failure never leaves a half-written working file behind.
//
// onRowsReady, when given, is told of the picture's rows as they become
// final during the draw: every row once, top rows first, without gaps, the
// last of them before the picture is written (a view that reports no bands
// has all its rows handed over at once after drawing). The rows may be read
// from picture then and for as long as a copy of it is kept; they no longer
// change. Once the handler returns, the rows of a file-backed picture leave
// memory (they are read back from the file when used again), so a handler
// that keeps working on them in the background should expect that. An
// exception from the handler ends the capture as a failed drawing does.
using TRowsReadyHandler =
    std::function<void(const TBitmap& picture, std::int32_t firstRow, std::int32_t rowCount)>;
std::optional<TCaptureLabels> CapturePage(THtmlView& view, const std::string& fileName, TPageWidth choice,
                                          const TRowsReadyHandler& onRowsReady = {});
// The same for a picture pictureWidth pixels wide at a scale of 1. A view
// that draws denser (THtmlView::Scale) gives a picture that many times
// wider and taller, whole device pixels, any fraction dropped.
std::optional<TCaptureLabels> CapturePage(THtmlView& view, const std::string& fileName, std::int32_t pictureWidth,
                                          const TRowsReadyHandler& onRowsReady = {});

// The rows a capture of the whole page covers: the body's scroll height and
// 45 rows below it, unless the document scrolls further (content that
// overflows a body held to the window's height, a body's bottom margin, a
// footer placed below the body); then as far as it scrolls. A document no
// taller than its window scrolls nowhere, whatever it reports.
std::int64_t CaptureHeight(std::int32_t bodyScrollHeight, std::int32_t documentScrollHeight, std::int32_t windowHeight);

// CapturePage in two halves, for a caller that wants the picture rather
// than the working files: DrawPage prepares and draws the page (size to
// draw; nothing when there is no document), SavePage writes a picture and
// its preview as the save and the preview do. A picture of more than
// fileThreshold bytes keeps its pixels in a file (raster/PixelMemory.h).
std::optional<TBitmap> DrawPage(THtmlView& view, std::int32_t pictureWidth, const TRowsReadyHandler& onRowsReady = {},
                                std::uint64_t fileThreshold = kFileBackedBytes);
TCaptureLabels SavePage(TBitmap& picture, const std::string& fileName);

// The working files of one picture, wb.bmp and its preview wb2.bmp, made
// from the picture's rows as the view paints them: a handler from Feed
// hands each run of rows on at once and queues it for a thread of the
// files' own, which puts it in its place in the new wb.bmp and adds it to
// the preview, so that neither the decoding of the next rows nor the
// capture's last band waits for the disk. Save waits for that thread, then
// does what SavePage does, with the same files and labels; whatever did
// not come in whole on the way is written from the picture there. Dropped
// without Save, it leaves the old files as they were.
class TPageFiles {
public:
    explicit TPageFiles(std::string fileName);
    ~TPageFiles();
    TPageFiles(const TPageFiles&) = delete;
    TPageFiles& operator=(const TPageFiles&) = delete;

    // A rows-ready handler for the draw of the picture: next (if any), and
    // the files. It must not outlive this object.
    TRowsReadyHandler Feed(TRowsReadyHandler next = {});
    TCaptureLabels Save(TBitmap& picture);

private:
    void Queue(const TBitmap& picture, std::int32_t firstRow, std::int32_t rowCount);
    void Write(std::int32_t firstRow, std::int32_t rowCount) noexcept;
    void StopWriter(bool finish);

    std::string file_name_;
    TStreamedBmp page_;
    TStreamedPreview preview_;
    // The writer's view of the picture (sharing its pixels), and the writer.
    TBitmap rows_;
    std::unique_ptr<TRowWorker> writer_;
};

// Captures one area of the page, as CapturePage captures the whole of it
// (wb.bmp, its preview wb2.bmp, the two labels), the page untouched: the
// picture is the area's size times the view's scale.
std::optional<TCaptureLabels> CaptureArea(THtmlView& view, const std::string& fileName, const TPageArea& area,
                                          const TRowsReadyHandler& onRowsReady = {});

// The area drawn as CaptureArea draws it, without the files.
std::optional<TBitmap> DrawArea(THtmlView& view, const TPageArea& area, const TRowsReadyHandler& onRowsReady = {},
                                std::uint64_t fileThreshold = kFileBackedBytes);

// Length device pixels long at the scale, a fraction of a pixel dropped:
// DevicePixels(375, 1.5) = 562.
std::int32_t DevicePixels(std::int64_t length, double scale);

// X rounded to a multiple of 1 / Steps, halves away from the lower
// multiple: RoundHalfUp(1, 1.5) = 2, RoundHalfUp(1, 511 / 1024.0) = 0.
double RoundHalfUp(std::int32_t Steps, double X);

// The picture's size as the results panel shows it: "1007x3045".
std::string PicSizeLabel(const TBitmap& picture);

// "BMP :" + the size in whole kilobytes (halves up) + " KB".
std::string KBSizeLabel(std::uint64_t bytes);

} // namespace lanternix
