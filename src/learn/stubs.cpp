// learn/stubs.cpp: placeholders until learning lands.
#include "learn/learn.h"
// Gives the learning and book calls bodies that do nothing or return 0, so callers link while no
// file is opened.
std::FILE* learnFile = nullptr;
LearnRecord learnBuffer;
std::int16_t resultWin, resultLoss, resultDraw;
std::int32_t bookNode;
void openLearn() {}
void closeLearn() {}
// The caller's record keeps its old contents; it is not cleared.
void readRecord(std::int32_t, LearnRecord*) {}
void writeRecord(std::int32_t, const LearnRecord*) {}
void initRecord(LearnRecord*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
// Repeated calls all give 0, never distinct records.
std::int32_t allocRecord() { return 0; }
std::int32_t countChildren(std::int32_t) { return 0; }
void printRecord(std::int32_t) {}
void setLearnSwitch(std::int32_t) {}
void setBookSwitch(std::int32_t) {}
void learnGame() {}
void setResult(std::int32_t) {}
MoveWord bookMove() { return 0; }
MoveWord chooseBookMove(std::int32_t) { return 0; }
// learn/pgn.cpp also defines this and parseSan, so one program cannot link both files.
void readPgn(const char*) {}
MoveWord parseSan(const char*) { return 0; }
void restoreLearnSwitch() {}
