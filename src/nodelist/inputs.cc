#include "nodelist/inputs.h"

#include <cstddef>

namespace {

int classify(const void* data, std::size_t size, int complete) { return nodelist_classify(data, size, complete); }

}  // namespace

extern "C" int tamrel_open_nodelists(const char* path, int flags, tamrel_input** input) {
  return tamrel_input_open(path, flags, classify, input);
}
