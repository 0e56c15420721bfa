// Internal to the archive library: libarchive reached through a table of
// its functions. Where it is linked in (the Windows build) the table holds
// them directly; elsewhere it is filled the first time an archive turns
// up, because loading libarchive brings a dozen libraries with it, which
// would multiply the start-up time of every check of a plain nodelist.
#ifndef TAMREL_ARCHIVE_LIBARCHIVE_H
#define TAMREL_ARCHIVE_LIBARCHIVE_H

#include <archive.h>
#include <archive_entry.h>

namespace tamrel::archive {

#define TAMREL_ARCHIVE_FUNCTIONS(X)                                                               \
  X(archive_read_new) X(archive_read_support_format_raw) X(archive_read_support_format_7zip)     \
  X(archive_read_support_format_cab) X(archive_read_support_format_cpio)                         \
  X(archive_read_support_format_iso9660) X(archive_read_support_format_lha)                      \
  X(archive_read_support_format_rar) X(archive_read_support_format_rar5)                         \
  X(archive_read_support_format_tar)                                                             \
  X(archive_read_support_format_zip_streamable)                                                  \
  X(archive_read_support_filter_gzip) X(archive_read_support_filter_bzip2)                       \
  X(archive_read_support_filter_xz) X(archive_read_support_filter_lzma)                          \
  X(archive_read_support_filter_zstd) X(archive_read_support_filter_lzip)                        \
  X(archive_read_support_filter_compress) X(archive_read_support_filter_lz4)                     \
  X(archive_read_set_read_callback)                                                              \
  X(archive_read_set_seek_callback) X(archive_read_set_skip_callback)                            \
  X(archive_read_set_callback_data) X(archive_read_open1) X(archive_error_string)                \
  X(archive_read_free) X(archive_read_next_header) X(archive_read_data)                          \
  X(archive_read_data_skip) X(archive_format) X(archive_format_name) X(archive_filter_count)     \
  X(archive_filter_code) X(archive_entry_pathname) X(archive_entry_pathname_utf8)                \
  X(archive_entry_is_encrypted) X(archive_entry_size_is_set) X(archive_entry_size)               \
  X(archive_entry_filetype) X(archive_write_new) X(archive_write_set_format_zip)                 \
  X(archive_write_set_options) X(archive_write_set_bytes_in_last_block) X(archive_write_open)     \
  X(archive_write_header) X(archive_write_data) X(archive_write_close) X(archive_write_free)      \
  X(archive_entry_new) X(archive_entry_free) X(archive_entry_set_pathname)                       \
  X(archive_entry_set_filetype) X(archive_entry_set_perm) X(archive_entry_set_size)              \
  X(archive_entry_set_mtime)

struct LibArchive {
#define TAMREL_DECLARE(name) decltype(&::name) name = nullptr;
  TAMREL_ARCHIVE_FUNCTIONS(TAMREL_DECLARE)
#undef TAMREL_DECLARE
  bool loaded = false;
};

// The table, loaded on first use; loaded is false when libarchive could not
// be loaded (not installed, a broken file, a function missing), and
// why_not_loaded() then says why, in the system's words.
const LibArchive& lib();
const char* why_not_loaded();

}  // namespace tamrel::archive

#endif
