// Archives made in memory for the tests, in every format the commands are
// meant to read: through libarchive's writers, and LHA by hand (nothing in
// Debian writes it without a Java run-time).
#ifndef TAMREL_TESTS_ARCHIVES_H
#define TAMREL_TESTS_ARCHIVES_H

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tamrel::testing {

// kZipStreamed: a ZIP as a packer writes it to a pipe, each member's size
// only after its data.
enum class Packing { kZip, kZipStreamed, kSevenZip, kTar, kGzip, kBzip2, kLz4, kLha };

using Members = std::vector<std::pair<std::string, std::string>>;

inline la_ssize_t append_to(archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// CRC-16/ARC, which LHA headers carry for the data.
inline std::uint16_t crc16_arc(const std::string& data) {
  std::uint16_t crc = 0;
  for (const char byte : data) {
    const auto c = static_cast<unsigned char>(byte);
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// LHA with level-0 headers and stored (-lh0-) members.
inline std::string lha(const Members& members) {
  std::string out;
  const auto le32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (const auto& [name, data] : members) {
    std::string h = "-lh0-";
    le32(h, static_cast<std::uint32_t>(data.size()));
    le32(h, static_cast<std::uint32_t>(data.size()));
    le32(h, 0x5A8C6000u);  // a DOS time stamp: 2025-04-12 12:00
    h += '\x20';           // attributes: archive
    h += '\x00';           // header level 0
    h += static_cast<char>(name.size());
    h += name;
    const std::uint16_t crc = crc16_arc(data);
    h += static_cast<char>(crc & 0xFF);
    h += static_cast<char>(crc >> 8);
    unsigned sum = 0;
    for (const char c : h) sum += static_cast<unsigned char>(c);
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h + data;
  }
  return out + std::string(1, '\0');
}

// The members packed in the format; a compressed single file holds the
// first member only.
inline std::string pack(Packing packing, const Members& members) {
  if (packing == Packing::kLha) return lha(members);
  std::string out;
  archive* a = archive_write_new();
  switch (packing) {
    case Packing::kZip:
    case Packing::kZipStreamed: archive_write_set_format_zip(a); break;
    case Packing::kSevenZip: archive_write_set_format_7zip(a); break;
    case Packing::kTar: archive_write_set_format_pax_restricted(a); break;
    case Packing::kGzip:
      archive_write_set_format_raw(a);
      archive_write_add_filter_gzip(a);
      break;
    case Packing::kBzip2:
      archive_write_set_format_raw(a);
      archive_write_add_filter_bzip2(a);
      break;
    case Packing::kLz4:
      archive_write_set_format_raw(a);
      archive_write_add_filter_lz4(a);
      break;
    case Packing::kLha: break;
  }
  if (archive_write_open(a, &out, nullptr, append_to, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& [name, data] : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    if (packing != Packing::kZipStreamed) archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, 1765000000, 0);
    if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
    if (packing == Packing::kGzip || packing == Packing::kBzip2 || packing == Packing::kLz4) break;
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// A ZIP archive of the members, written to path.
inline void write_zip(const std::string& path, const Members& members) {
  const std::string bytes = pack(Packing::kZip, members);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What an archive of any format libarchive reads holds, member by member.
inline Members unpack(const std::string& bytes) {
  Members members;
  archive* a = archive_read_new();
  archive_read_support_format_all(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string data;
    char chunk[16384];
    for (la_ssize_t n; (n = archive_read_data(a, chunk, sizeof chunk)) > 0;) data.append(chunk, static_cast<std::size_t>(n));
    members.emplace_back(archive_entry_pathname(e), data);
  }
  archive_read_free(a);
  return members;
}

}  // namespace tamrel::testing

#endif
