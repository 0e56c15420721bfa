#include "nodelist/check.h"

#include "nodelist/checker.h"
#include "platform/file_reader.h"

extern "C" int nodelist_check_file(const char* path, nodelist_check_result* result) {
  if (path == nullptr || result == nullptr) return -1;
  tamrel::nodelist::Checker checker;
  if (!tamrel::platform::read_file(path, {tamrel::nodelist::Checker::consume, &checker})) return -1;
  *result = checker.result();
  return 0;
}

extern "C" int nodelist_check_memory(const void* data, std::size_t size,
                                     nodelist_check_result* result) {
  if (data == nullptr || result == nullptr) return -1;
  tamrel::nodelist::Checker checker;
  checker.feed(static_cast<const unsigned char*>(data), size);
  *result = checker.result();
  return 0;
}
