// The entries of one folder, for the commands that look for their inputs
// themselves: names only, sub-folders left out, no recursion. Travels
// inside the library, beside the file reader.
#ifndef TAMREL_PLATFORM_LIST_FOLDER_H
#define TAMREL_PLATFORM_LIST_FOLDER_H

namespace tamrel::platform {

// Whether path names a folder (links followed).
bool is_folder(const char* path);
// Whether path names a regular file (links followed): not a pipe, a
// device or a folder.
bool is_regular_file(const char* path);

// Calls found(context, name) for every entry of the folder at path that is
// not itself a folder, "." and ".." excluded, names in UTF-8 as the system
// gives them, in no particular order; found returns false to stop early.
// Returns 0, or an errno value when the folder cannot be read.
int list_folder(const char* path, bool (*found)(void* context, const char* name), void* context);

// Whether the two paths name one and the same existing file (links
// followed), so that a command never replaces one of its inputs.
bool same_file(const char* a, const char* b);

// The same for an input named as the commands name them: "-" is the file
// standard input reads, when it reads one.
bool same_file_as_input(const char* path, const char* input);

// For a command that files its inputs away (a compiler moving a refused
// submission aside). Each returns 0 or an errno value.
// Makes the folder at path; an existing folder is no error.
int make_folder(const char* path);
// Renames from to to, never over an existing file (EEXIST then): a file
// filed away must not take another's place. EXDEV across file systems.
int move_file(const char* from, const char* to);
int remove_file(const char* path);
// The file's last modification, in seconds since 1970 (fractions kept).
int modification_time(const char* path, double* seconds);

}  // namespace tamrel::platform

#endif
