/* The whole-process baseline: a plain C program that freads a file in
 * 128 KiB blocks and folds them with ISA-L's CRC-16. It skips no header and
 * looks for no end-of-file mark: it is the floor for reading and checksumming
 * the same bytes. */
#include <isa-l/crc.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  FILE *f = fopen(argv[1], "rb");
  if (!f) return 1;
  enum { kBlock = 128 * 1024 };
  unsigned char *buf = malloc(kBlock);
  if (!buf) return 1;
  uint16_t crc = 0;
  size_t n;
  while ((n = fread(buf, 1, kBlock, f)) > 0) crc = crc16_t10dif(crc, buf, n);
  printf("crc16=%u\n", (unsigned)crc);
  free(buf);
  fclose(f);
  return 0;
}
