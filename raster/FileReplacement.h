// The one way a file is written: a failed save never destroys the file that
// was there.
//
// The bytes go to a temporary file in the target's folder, named "." + the
// target's name + ".part-" and six random letters, which takes the target's
// name only once every byte is written, flushed to the disk and the file
// closed. On any failure the temporary file is removed and the target is as
// it was, so a reader of the target sees the old file or the new one, never
// a part.
//
// - A link is followed to the file it names, also when that file does not
//   exist yet: the link stays, and its file is the one replaced.
// - The new file keeps the permissions of the one it replaces, and its owner
//   where the system allows; a file that did not exist gets what a new file
//   gets (0666 less the umask). Other names (hard links) of the old file
//   keep the old file.
// - A file that may not be written to is refused, as opening it for writing
//   would refuse it: replacing it would get round its protection.
// - A device or a pipe named as the target is written directly: there is
//   nothing there to replace.
//
// Failures are std::system_error with the system's error code; the writers
// above turn them into their own messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lanternix {

class TFileReplacement {
public:
    // Opens the temporary file (or the device). Refuses a folder (EISDIR),
    // a target it may not write (EACCES), and whatever the system refuses
    // when the temporary file is made (a read-only folder: EACCES).
    explicit TFileReplacement(const std::string& Path);
    // Without Commit, removes the temporary file.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Where the bytes go until Commit; -1 once committed or discarded.
    int Fd() const { return fd_; }
    // The file that is replaced: the path with its links followed.
    const std::string& Target() const { return target_; }
    // Whether the target is a device or a pipe, written in place.
    bool Direct() const { return direct_; }

    // Flushes the file to the disk, closes it and renames it over the
    // target. On failure the temporary file is removed before the error is
    // thrown.
    void Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();

private:
    std::string target_;
    std::string temporary_; // empty when Direct
    int fd_ = -1;
    bool direct_ = false;
};

// Every byte to fd, going on after a signal; std::system_error with the
// system's error, or ENOSPC for a write that puts nothing.
void WriteAll(int fd, const void* bytes, std::size_t n);

// The file at path replaced by the bytes, whole or not at all
// (TFileReplacement); std::system_error as it fails.
void WriteWholeFile(const std::string& path, std::string_view bytes);

} // namespace lanternix
