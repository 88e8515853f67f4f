// Control files for whole-run tests, one field per line, CR LF.
#pragma once

#include <string>
#include <vector>

struct ControlLines {
  std::string systemName = "The Example BBS";
  std::string postBoard = "5";
  std::string postFrom = "Sysop";
  std::string postTo = "All";
  std::string address = "2:999/999.0";
  std::string kind = "FROM";
  std::string topN = "10";
  std::string reportPath;
  std::string deleteOption = "DELNO";
  std::string postOption = "POSTNO";
  std::string basePath;
  std::vector<std::string> boards = {"1", "2", "3"};
};

void WriteControlFile(const std::string& path, const ControlLines& lines);
// A small base of three boards with a few writers, in dir.
void WriteThreeBoardBase(const std::string& dir);
