// Build-time tool: builds the word tables from the dictionary the program carries
// and writes their snapshot as a C++ source defining the embedded bytes, so that
// start-up reads the tables instead of converting every word.
//
// Usage: snapshot_dictionary OUTPUT.cpp
#include <iostream>

#include "embedded_source.h"
#include "rules/dictionary_snapshot.h"
#include "rules/system_dictionary.h"

int main(int argc, char** argv) {
  using namespace kensora::rules;
  if (argc != 2) {
    std::cerr << "usage: snapshot_dictionary OUTPUT\n";
    return 2;
  }
  SystemDicSections sections;
  if (!SetSystemDicLoad(sections)) {
    std::cerr << "snapshot_dictionary: no dictionary to build\n";
    return 1;
  }
  const DictionaryTables tables = GetDictionaryTables(sections);
  const std::string snapshot = MakeDictionarySnapshot(tables, GetSystemDicResource());
  DictionaryTables back;
  if (!ReadDictionarySnapshot(snapshot, GetSystemDicResource(), back)) {
    std::cerr << "snapshot_dictionary: the snapshot does not read back\n";
    return 1;
  }
  return kensora::build::WriteEmbeddedSource(argv[1], "snapshot_dictionary", "kSystemDicSnapshot", snapshot,
                                             false)
             ? 0
             : 1;
}
