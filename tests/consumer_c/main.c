/* Folds the check string in two pieces, then checksums and checks the file
 * named on the command line; prints the values. Makes the nodediff of the
 * file to itself too, so that the diff code is linked by the C linker. */
#include <stdio.h>
#include <string.h>

#include "checksum/crc16.h"
#include "checksum/crc16_file.h"
#include "nodelist/check.h"
#include "nodelist/diff.h"

static int count_bytes(void *context, const void *data, size_t size) {
  (void)data;
  *(size_t *)context += size;
  return 0;
}

/* A list diffed against itself: its first line, then one C. */
static int diff_to_itself(const char *path) {
  static char list[1 << 16];
  size_t size, written = 0;
  FILE *f = fopen(path, "rb");
  if (f == NULL) return 1;
  size = fread(list, 1, sizeof list, f);
  fclose(f);
  if (nodelist_make_diff(list, size, list, size, count_bytes, &written, NULL) != NODELIST_DIFF_OK) return 1;
  return written > strcspn(list, "\n") + 3 ? 0 : 1;
}

int main(int argc, char **argv) {
  uint16_t crc = 0;
  uint16_t file_crc = 0;
  nodelist_check_result check;
  if (argc < 2) return 2;
  if (crc16_string("1234", &crc) != 0) return 1;
  if (crc16_update("56789", 5, &crc) != 0) return 1;
  if (crc16_file(argv[1], &file_crc) != 0) return 1;
  if (nodelist_check_file(argv[1], &check) != 0 || !check.has_header_crc) return 1;
  if (diff_to_itself(argv[1]) != 0) return 1;
  printf("c check=%u table[1]=%u file=%u header=%u\n", (unsigned)crc, (unsigned)crc16_table[1],
         (unsigned)file_crc, (unsigned)check.header_crc);
  return 0;
}
