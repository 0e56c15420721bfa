/* Folds the check string in two pieces, then checksums and checks the file
 * named on the command line; prints the values. */
#include <stdio.h>

#include "checksum/crc16.h"
#include "checksum/crc16_file.h"
#include "nodelist/check.h"

int main(int argc, char **argv) {
  uint16_t crc = 0;
  uint16_t file_crc = 0;
  nodelist_check_result check;
  if (argc < 2) return 2;
  if (crc16_string("1234", &crc) != 0) return 1;
  if (crc16_update("56789", 5, &crc) != 0) return 1;
  if (crc16_file(argv[1], &file_crc) != 0) return 1;
  if (nodelist_check_file(argv[1], &check) != 0 || !check.has_header_crc) return 1;
  printf("c check=%u table[1]=%u file=%u header=%u\n", (unsigned)crc, (unsigned)crc16_table[1],
         (unsigned)file_crc, (unsigned)check.header_crc);
  return 0;
}
