// Folds the check string in two pieces, then checksums and checks the file
// named on the command line; prints the values.
#include <cstdint>
#include <iostream>

#include "checksum/crc16.h"
#include "checksum/crc16_file.h"
#include "nodelist/check.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::uint16_t crc = 0;
  std::uint16_t file_crc = 0;
  nodelist_check_result check{};
  if (crc16_string("1234", &crc) != 0) return 1;
  if (crc16_block(reinterpret_cast<const unsigned char*>("56789"), 5, &crc) != 0) return 1;
  if (crc16_file(argv[1], &file_crc) != 0) return 1;
  if (nodelist_check_file(argv[1], &check) != 0 || !check.has_header_crc) return 1;
  std::cout << "c++ check=" << crc << " table[1]=" << crc16_table[1] << " file=" << file_crc
            << " header=" << check.header_crc << "\n";
  return 0;
}
