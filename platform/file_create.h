// Creating the files whose names come from outside the program: received files, the files
// scripts name, and the text capture. One place decides how such a file is opened, so none of
// them follows a planted link, opens a device or reuses another file's inode.
#pragma once

#include <string>

namespace kivra::files {

// Readable by others, never executable (the umask may narrow it further).
inline constexpr unsigned kSharedFileMode = 0644;

// Creates `name` inside the folder `folder_fd` (AT_FDCWD for a path of its own) for writing:
// exclusively, without following a link, mode kSharedFileMode. The descriptor, or -1 with
// errno set (EEXIST when the name is taken).
int create_new_file_at(int folder_fd, const char* name);

// The same for a file the user agreed to replace in a save dialog: a regular file or a link
// of that name is removed first and a new file takes its place. Folders, devices and pipes
// are refused (-1, errno EEXIST), as is a name that someone takes again in between.
int create_replacing(const std::string& path);

}  // namespace kivra::files
