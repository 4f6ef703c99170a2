#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The hidden names an UnnamedFile has on its way to a name of its own: ".tn-unnamed-" where the
// file system refuses O_TMPFILE or the folder takes no links, and "." + name + ".tn-" beside the
// path that replace() puts it at; each followed by six letters or digits.
inline constexpr std::string_view kUnnamedHiddenPrefix = ".tn-unnamed-";
inline constexpr std::string_view kReplacingMark = ".tn-";
inline constexpr std::size_t kHiddenSuffixLength = 6;

// Whether name is exactly one of those hidden names.
bool isUnnamedFileHiddenName(std::string_view name);

// What holdWhileWritten() found.
enum class WriteHold {
  Held,       // this open description holds the file until it closes
  HeldElsewhere,  // another open description holds it
  Unsupported,    // the file system keeps no such locks
};

// Locks the whole file of fd with an open-file-description lock (F_OFD_SETLK), which lasts while
// the description is open and ends with the process, so a later download into the folder can tell
// a file being written from one a process left when it ended. Any thread.
WriteHold holdWhileWritten(int fd);

// Removes from directory the hidden files of those names that no process holds: regular files of
// this user's, left when a program ended before naming them. A file that another open description
// holds, another user's, or any other name (the user's own dot-files) is kept. Any thread; blocks
// for a listing of the folder; a file that cannot be checked or removed stays.
void removeUnnamedFileLeftovers(const std::string& directory);

}  // namespace platform
