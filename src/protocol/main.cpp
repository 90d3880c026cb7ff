// protocol/main.cpp: the program entry.
#include "protocol/protocol.h"

int main(int argc, char** argv) { return runEngine(argc, argv); }
