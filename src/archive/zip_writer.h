// Packing one file into the ZIP archive that networks distribute, the same
// bytes every time: a fixed time stamp, no owner, no host details.
#ifndef TAMREL_ARCHIVE_ZIP_WRITER_H
#define TAMREL_ARCHIVE_ZIP_WRITER_H

#include <string>

namespace tamrel::archive {

// Whether this build can write archives (it needs libarchive).
bool can_write_zip();

// An archive holding bytes as the member name. Returns an empty string and
// fills *archive, or says what went wrong.
std::string make_zip(const std::string& name, const std::string& bytes, std::string* archive);

}  // namespace tamrel::archive

#endif
