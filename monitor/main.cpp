// QD4006 <product directory> [T1 | T2 | T3]: the scheduler's desktop monitor.
#include "monitor.h"

int main(int argc, char** argv) { return qd::MonitorMain(argc, argv); }
