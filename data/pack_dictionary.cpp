// Build-time tool: turns the committed dictionary text (UTF-8, LF) into the stored
// form the program carries -- code page 932 with CR LF line ends, every byte
// inverted -- and writes it as a C++ source defining the embedded bytes.
//
// Usage: pack_dictionary INPUT.txt OUTPUT.cpp
// Fails when a line holds a character code page 932 cannot represent.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "embedded_source.h"
#include "text/encoding.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack_dictionary INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "pack_dictionary: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string utf8 = buf.str();
  if (!kensora::text::IsValidUtf8(utf8)) {
    std::cerr << "pack_dictionary: " << argv[1] << " is not UTF-8\n";
    return 1;
  }

  std::string cp932;
  std::size_t start = 0;
  int lineNo = 0;
  while (start < utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lineNo;
    const std::string bytes = kensora::text::ToCp932(line);
    // '?' never occurs as a trail byte, so a count mismatch means a lost character
    if (std::count(bytes.begin(), bytes.end(), '?') != std::count(line.begin(), line.end(), '?')) {
      std::cerr << "pack_dictionary: line " << lineNo << " is not representable in code page 932: "
                << line << "\n";
      return 1;
    }
    cp932 += bytes;
    cp932 += "\r\n";
    start = end + 1;
  }

  // The stored form is the code page 932 text with every byte inverted.
  return kensora::build::WriteEmbeddedSource(argv[2], "pack_dictionary", "kSystemDicStored", cp932, true) ? 0 : 1;
}
