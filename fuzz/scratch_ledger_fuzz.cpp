// "state/scratch-ledger": records of a kind byte and NUL-terminated paths,
// left by earlier runs (possibly torn by a crash). What the sweep is handed
// holds only absolute paths, and written back it reads the same again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "palvex/support/ScratchLedger.hpp"

using namespace palvex;

namespace {

using Record = ScratchLedger::Record;

// A container of our own for the whole run.
const ScratchLedger& ledger() {
  static const ScratchLedger instance = [] {
    ScratchLedger made(FileURL::path(fuzz::runFolder().string(), true));
    std::filesystem::create_directories(std::filesystem::path(made.ledgerURL().path()).parent_path());
    return made;
  }();
  return instance;
}

// The records the sweep would be handed, kept as they are.
std::vector<Record> settledRecords() {
  std::vector<Record> seen;
  ledger().rewrite(
      [&](const std::vector<Record>& records) {
        seen = records;
        return records;
      },
      ScratchLedger::NotedFolders::keep);
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FileURL& file = ledger().ledgerURL();
  {
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    out << fuzz::text(data, size);
    if (!out) fuzz::fail("cannot write the ledger");
  }
  const std::vector<Record> records = settledRecords();
  for (const Record& record : records) {
    fuzz::check(record.path.starts_with('/'), "a recorded path is absolute");
    fuzz::check(record.path.find('\0') == std::string::npos, "a path holds no NUL");
    if (record.kind == Record::Kind::parked || record.kind == Record::Kind::setAside) {
      fuzz::check(record.original.starts_with('/'), "a parked or set-aside item's old path is absolute");
    } else {
      fuzz::check(record.original.empty(), "a folder or a reserved name has no old path");
    }
    fuzz::check(record.kind == Record::Kind::setAside || !record.replacement,
                "only a set-aside item has its replacement's identity");
    fuzz::check(record.kind == Record::Kind::reserved || record.mark == 0,
                "only a reserved name has its placeholder's time");
  }
  // Written back (or removed, when nothing was left), the ledger reads the same.
  fuzz::check(settledRecords() == records, "the rewritten ledger reads back unchanged");
  return 0;
}
