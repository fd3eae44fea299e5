// The files a run writes (--record, --save) are written beside their target
// under a name of their own and moved over it only once the run has produced
// something to keep: a run that fails, or records nothing, leaves the user's
// file exactly as it was.
#pragma once

#include <string>

namespace sonbridge_host {

// Where the file for `target` is written before it replaces it: the same
// folder, so that the move is a rename.
std::string pendingPathFor(const std::string& target);

// Whether `target` can be written, checked before the run by creating and
// removing its pending file; `target` itself is not touched. On failure the
// error names `target` and says why ("is a folder, not a file", ...).
bool checkWritable(const std::string& target, std::string& error);

// Moves the pending file over `target`, replacing what was there.
bool keepPending(const std::string& target, std::string& error);
// Removes the pending file, if there is one.
void discardPending(const std::string& target);

// The process id in a file name made of `prefix`, decimal digits and
// `suffix`; false for any other name.
bool ownerInName(const std::string& name, const std::string& prefix, const std::string& suffix,
                 unsigned long& pid);
// Removes the files in `folder` named `prefix` PID `suffix` whose process
// is gone: what a run that was killed left behind. Files of a process that
// still runs are its own, and stay.
void removeStaleFiles(const std::string& folder, const std::string& prefix,
                      const std::string& suffix);
// The same for the pending files of `target`.
void removeStalePending(const std::string& target);

// Why `path` cannot be opened, in words: "X is a folder, not a file" for a
// folder (the C library says "Permission denied"), else `what` X and the C
// library's reason from errno.
std::string fileError(const char* what, const std::string& path);

}  // namespace sonbridge_host
