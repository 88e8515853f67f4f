#include "support/control_writer.h"

#include <fstream>

#include "support/base_fixture.h"

void WriteControlFile(const std::string& path, const ControlLines& l) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& s : {l.systemName, l.postBoard, l.postFrom, l.postTo, l.address, l.kind,
                               l.topN, l.reportPath, l.deleteOption, l.postOption, l.basePath})
    out << s << "\r\n";
  for (const std::string& b : l.boards) out << b << "\r\n";
}

void WriteThreeBoardBase(const std::string& dir) {
  BaseFixture b(dir);
  int num = 0;
  const char* writers[] = {"Joe Bloggs", "ANNA KARENINA", "joe bloggs", "Sysop", "Anna Karenina"};
  for (int i = 0; i < 12; ++i) b.Add(1 + i % 3, ++num, "All", writers[i % 5], "Hello");
  b.AddDeleted(2, -(++num));
  b.Add(9, ++num, "All", "Elsewhere", "Not listed");
  b.Write();
}
