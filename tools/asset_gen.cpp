// Build tool: packs the page build folder into a C++ source defining the page table.
// Usage: asset_gen <dist-folder> <output.cpp>. The output is rewritten only when it changes.
#include <cstdio>

#include "config/asset_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: asset_gen <dist-folder> <output.cpp>\n");
    return 2;
  }
  auto pack = tr::config::pack_folder(argv[1]);
  if (!pack) {
    std::fprintf(stderr, "asset_gen: %s\n", pack.error().c_str());
    return 1;
  }
  auto written = tr::config::write_if_changed(argv[2], tr::config::render_table_source(*pack));
  if (!written) {
    std::fprintf(stderr, "asset_gen: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
