// The input is a journal beside a box of three cards (a crash's journal of
// that box is the seed). Opening the box reads it: whatever the bytes,
// nothing may read past what was read, hang or crash; a journal kept aside
// leaves the box's files byte for byte as they were; an open that succeeds
// leaves no journal behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "box/engine.h"
#include "box/failure_panels.h"
#include "fuzz/work_folder.h"

namespace {

std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const char* name, const void* bytes, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The box: three adds of 24 lines each ("add 2" and the lines of the seed's
// operations), made once in a folder of our own.
struct WorkBox {
  fuzz::WorkFolder folder{"journal"};
  std::string crd, idx, tem;
  WorkBox() {
    box::failure_panels_wait = false;
    if (box::create_box("BOX") != 0) std::abort();
    box::Box b;
    if (box::open_box(b, "BOX") != 0) std::abort();
    for (int card = 0; card < 3; ++card) {
      b.work = box::CardImage{};
      for (int n = 0; n < box::kCardLines; ++n)
        b.work.set_line(n, "card " + std::to_string(card) + " line " + std::to_string(n));
      b.work.colour = 2;
      if (box::add_card(b) != box::kStored) std::abort();
    }
    box::close_box(b);
    crd = read_file("BOX.crd");
    idx = read_file("BOX.idx");
    tem = read_file("BOX.tem");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static WorkBox work;
  box::abort_flag = false;
  write_file("BOX.crd", work.crd.data(), work.crd.size());
  write_file("BOX.idx", work.idx.data(), work.idx.size());
  write_file("BOX.tem", work.tem.data(), work.tem.size());
  std::filesystem::remove("BOX.j01");
  write_file("BOX.jnl", data, size);
  box::Box b;
  const bool opened = box::open_box(b, "BOX") == 0;
  box::close_box(b);
  if (std::filesystem::exists("BOX.j01") &&
      (read_file("BOX.crd") != work.crd || read_file("BOX.idx") != work.idx || read_file("BOX.tem") != work.tem)) {
    std::abort();  // a journal kept aside changed the box
  }
  if (opened && std::filesystem::exists("BOX.jnl")) std::abort();  // an open left the journal
  return 0;
}
