// How the program's outputs reach the names the user gives. A regular file (new or existing) is
// written under a temporary name in its own folder and renamed over the name only once complete,
// so a failure or a stop never truncates, replaces or deletes what was there. What is not a
// regular file (a pipe, a terminal, a device such as /dev/null) is written straight into; a
// folder, a read-only file and, where the output must seek, a pipe are refused. A symbolic link
// is followed: its target is what gets replaced, the link stays. Not here: the file's contents.
#pragma once

#include <string>

struct OutputFile {
    std::string path;       // the name given
    std::string target;     // the file that gets replaced: `path`, or what a symbolic link names
    std::string temporary;  // the name written under until complete; "" when written straight
    int fd = -1;
    bool straight = false;  // not a regular file: written in place, never renamed or removed
    bool existed = false;   // a file of that name was there before
};

// Checks `path` before any work starts: false with one line in *error ("cannot write 'X': ...")
// when it is a folder, read-only, in a folder that cannot be written, a link to nothing, or (with
// `mustSeek`) a pipe or a socket. Creates nothing.
bool OutputCheck(const char* path, bool mustSeek, OutputFile* out, std::string* error);
// OutputCheck, then opens the file to write: the temporary one (created here, beside the target,
// with the existing file's permissions) or the target itself when written straight.
bool OutputOpen(const char* path, bool mustSeek, OutputFile* out, std::string* error);
// Closes the file and gives the output its name: renames the temporary file over the target.
// False with the reason when closing or renaming failed (the temporary file is then removed).
bool OutputCommit(OutputFile* out, std::string* error);
// Closes the file and removes the temporary one: what had the name stays as it was.
void OutputAbandon(OutputFile* out);
