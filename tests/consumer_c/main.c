/* Folds the check string in two pieces, then checksums the file named on
 * the command line; prints both values. */
#include <stdio.h>

#include "checksum/crc16.h"
#include "checksum/crc16_file.h"

int main(int argc, char **argv) {
  uint16_t crc = 0;
  uint16_t file_crc = 0;
  if (argc < 2) return 2;
  if (crc16_string("1234", &crc) != 0) return 1;
  if (crc16_block((const unsigned char *)"56789", 5, &crc) != 0) return 1;
  if (crc16_file(argv[1], &file_crc) != 0) return 1;
  printf("c check=%u table[1]=%u file=%u\n", (unsigned)crc, (unsigned)crc16_table[1],
         (unsigned)file_crc);
  return 0;
}
